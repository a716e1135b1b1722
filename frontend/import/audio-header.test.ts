import { describe, expect, it } from 'vitest';
import { readAudioHeader, type AudioHeader } from './audio-header';

const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0));
const u16 = (v: number) => [v & 0xff, (v >> 8) & 0xff];
const u32 = (v: number) => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >>> 24) & 0xff];

function wav(options: { channels: number; rate: number; bits: number; frames: number; extensible?: boolean; before?: number[]; dataSize?: number }): Uint8Array {
  const block = (options.channels * options.bits) / 8;
  const fmtBody = [
    ...u16(options.extensible ? 0xfffe : 1),
    ...u16(options.channels),
    ...u32(options.rate),
    ...u32(options.rate * block),
    ...u16(block),
    ...u16(options.bits),
    ...(options.extensible ? [...u16(22), ...u16(options.bits), ...u32(0), 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71] : []),
  ];
  const data = new Array<number>(options.frames * block).fill(0);
  const body = [
    ...ascii('WAVE'),
    ...(options.before ?? []),
    ...ascii('fmt '),
    ...u32(fmtBody.length),
    ...fmtBody,
    ...ascii('data'),
    ...u32(options.dataSize ?? data.length),
    ...data,
  ];
  return Uint8Array.from([...ascii('RIFF'), ...u32(body.length), ...body]);
}

function streamInfo(channels: number, rate: number, total: number): number[] {
  const info = new Array<number>(34).fill(0);
  info[10] = rate >> 12;
  info[11] = (rate >> 4) & 0xff;
  info[12] = ((rate & 0x0f) << 4) | ((channels - 1) << 1);
  info[13] = 0x70 | Math.floor(total / 2 ** 32);
  info.splice(14, 4, (total >>> 24) & 0xff, (total >>> 16) & 0xff, (total >>> 8) & 0xff, total & 0xff);
  return [0x80, 0, 0, 34, ...info];
}

function oggPage(packet: number[]): Uint8Array {
  return Uint8Array.from([...ascii('OggS'), 0, 2, ...new Array<number>(20).fill(0), 1, packet.length, ...packet]);
}

describe('readAudioHeader', () => {
  it.each<[string, Uint8Array, AudioHeader]>([
    ['a stereo PCM WAV', wav({ channels: 2, rate: 8000, bits: 16, frames: 4000 }), { channels: 2, duration: 0.5 }],
    ['a three-channel extensible WAV', wav({ channels: 3, rate: 1000, bits: 24, frames: 250, extensible: true }), { channels: 3, duration: 0.25 }],
    [
      'a WAV with an odd-sized chunk before its format',
      wav({ channels: 1, rate: 1000, bits: 8, frames: 100, before: [...ascii('LIST'), ...u32(3), 1, 2, 3, 0] }),
      { channels: 1, duration: 0.1 },
    ],
    ['a streamed WAV whose data size is unset', wav({ channels: 3, rate: 1000, bits: 8, frames: 10, dataSize: 0xffffffff }), { channels: 3 }],
    ['a WAV without samples', wav({ channels: 2, rate: 44100, bits: 16, frames: 0 }), { channels: 2, duration: 0 }],
    ['a streamed WAV whose data size is unset and that ends at its data header', wav({ channels: 1, rate: 1000, bits: 8, frames: 0, dataSize: 0 }), { channels: 1, duration: 0 }],
    ['a streamed WAV whose data size is left at 0', wav({ channels: 1, rate: 1000, bits: 8, frames: 10, dataSize: 0 }), { channels: 1 }],
    ['a WAV whose data runs short of its size', wav({ channels: 1, rate: 1000, bits: 8, frames: 10, dataSize: 1_000_000 }), { channels: 1, duration: 0.01 }],
    ['a FLAC file', Uint8Array.from([...ascii('fLaC'), ...streamInfo(3, 44100, 44100 * 721)]), { channels: 3, duration: 721 }],
    [
      'a FLAC file behind an ID3v2 tag, with more than 2^32 samples',
      Uint8Array.from([...ascii('ID3'), 4, 0, 0, 0, 0, 0, 2, 0, 0, ...ascii('fLaC'), ...streamInfo(2, 96000, 2 ** 32 + 96000)]),
      { channels: 2, duration: (2 ** 32 + 96000) / 96000 },
    ],
    ['a FLAC file of unknown length', Uint8Array.from([...ascii('fLaC'), ...streamInfo(1, 48000, 0)]), { channels: 1 }],
    ['an Ogg Vorbis file', oggPage([1, ...ascii('vorbis'), 0, 0, 0, 0, 3, ...u32(44100)]), { channels: 3 }],
    ['an Ogg Opus file', oggPage([...ascii('OpusHead'), 1, 6, 0, 0]), { channels: 6 }],
    ['an Ogg FLAC file', oggPage([0x7f, ...ascii('FLAC'), 1, 0, 0, 1, ...ascii('fLaC'), ...streamInfo(3, 8000, 8000)]), { channels: 3, duration: 1 }],
    ['an MP3 frame', Uint8Array.from([0xff, 0xfb, 0x90, 0x64, 0, 0, 0, 0]), {}],
    ['a truncated WAV', wav({ channels: 2, rate: 8000, bits: 16, frames: 1 }).subarray(0, 30), {}],
    ['nothing', new Uint8Array(0), {}],
  ])('%s', (_, bytes, header) => {
    expect(readAudioHeader(bytes)).toEqual(header);
  });
});

import { describe, expect, it } from 'vitest';
import { findWavChunks, openClipReader, parseWavFormat, wrapWavRange } from './clip-reader';
import { FakeAudioBuffer, decodeWavForTest, fakeDecodingContexts } from '../testing/fake-audio';

interface FormatSpec {
  tag?: number;
  channels?: number;
  rate?: number;
  bits?: number;
  /** fmt body length; 40 makes an extensible body with `subTag`. */
  size?: number;
  subTag?: number;
  blockAlign?: number;
}

function fmtBody(spec: FormatSpec): Uint8Array {
  const { channels = 2, rate = 44100, bits = 16, size = 16 } = spec;
  const tag = spec.tag ?? (size >= 40 ? 0xfffe : 1);
  const body = new Uint8Array(size);
  const view = new DataView(body.buffer);
  const align = spec.blockAlign ?? (channels * bits) / 8;
  view.setUint16(0, tag, true);
  view.setUint16(2, channels, true);
  view.setUint32(4, rate, true);
  view.setUint32(8, rate * align, true);
  view.setUint16(12, align, true);
  view.setUint16(14, bits, true);
  if (size >= 40) {
    view.setUint16(16, 22, true);
    view.setUint16(18, bits, true);
    view.setUint32(24, spec.subTag ?? 1, true);
  }
  return body;
}

type Chunk = [id: string, body: Uint8Array, declaredLength?: number];

function chunk([id, body, declared]: Chunk): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(8 + body.length + (body.length % 2));
  for (let i = 0; i < 4; i++) out[i] = id.charCodeAt(i);
  new DataView(out.buffer).setUint32(4, declared ?? body.length, true);
  out.set(body, 8);
  return out;
}

function riff(chunks: Chunk[], { padLast = true } = {}): Blob {
  const parts = chunks.map(chunk);
  if (!padLast) {
    const last = chunks.at(-1)!;
    parts[parts.length - 1] = parts.at(-1)!.subarray(0, 8 + last[1].length);
  }
  const size = parts.reduce((n, p) => n + p.length, 4);
  const head = new Uint8Array(12);
  head.set([...'RIFF'].map((c) => c.charCodeAt(0)), 0);
  new DataView(head.buffer).setUint32(4, size, true);
  head.set([...'WAVE'].map((c) => c.charCodeAt(0)), 8);
  return new Blob([head, ...parts]);
}

/** "fLaC" and a STREAMINFO block of a 44.1 kHz stream with `channels` channels. */
function flacStart(channels: number): Uint8Array<ArrayBuffer> {
  const info = new Uint8Array(34);
  info[10] = 44100 >> 12;
  info[11] = (44100 >> 4) & 0xff;
  info[12] = ((44100 & 0x0f) << 4) | ((channels - 1) << 1);
  return new Uint8Array([...'fLaC'].map((c) => c.charCodeAt(0)).concat([0x80, 0, 0, 34], [...info]));
}

/** The first Ogg page of a Vorbis stream with `channels` channels. */
function oggVorbisStart(channels: number): Uint8Array<ArrayBuffer> {
  const packet = [1, ...[...'vorbis'].map((c) => c.charCodeAt(0)), 0, 0, 0, 0, channels, 0x44, 0xac, 0, 0];
  return new Uint8Array([...[...'OggS'].map((c) => c.charCodeAt(0)), 0, 2, ...new Array<number>(20).fill(0), 1, packet.length, ...packet]);
}

/** n frames of 16-bit samples: channel c of frame k holds (k * 7 + c * 1000) mod 65536 - 32768. */
function pcm16Data(frames: number, channels: number): Uint8Array {
  const bytes = new Uint8Array(frames * channels * 2);
  const view = new DataView(bytes.buffer);
  for (let k = 0; k < frames; k++) {
    for (let c = 0; c < channels; c++) view.setInt16((k * channels + c) * 2, ((k * 7 + c * 1000) % 65536) - 32768, true);
  }
  return bytes;
}

const fmt = (spec: FormatSpec = {}): Chunk => ['fmt ', fmtBody(spec)];
const list: Chunk = ['LIST', new Uint8Array(26)];

describe('chunk walk and format check', () => {
  const data = pcm16Data(100, 2);
  const bytes = (n: number) => new Uint8Array(n);
  // [name, file, read by range]
  const cases: [string, Blob, boolean][] = [
    ['a plain stereo file', riff([fmt(), ['data', data]]), true],
    ['a LIST chunk between fmt and data', riff([fmt(), list, ['data', data]]), true],
    ['an odd chunk and its pad byte before data', riff([fmt(), ['junk', bytes(3)], ['data', data]]), true],
    ['an odd fmt body of 17 bytes', riff([['fmt ', new Uint8Array([...fmtBody({}), 0])], ['data', data]]), true],
    ['an 18-byte fmt body', riff([fmt({ size: 18 }), ['data', data]]), true],
    ['a data chunk before the fmt chunk is skipped', riff([['data', bytes(4)], fmt(), ['data', data]]), true],
    ['data past the end of the file', riff([fmt(), ['data', data, data.length + 2]], { padLast: false }), false],
    ['a zero-length data chunk', riff([fmt(), ['data', data, 0]]), false],
    ['a 14-byte fmt only', riff([['fmt ', fmtBody({}).subarray(0, 14)], ['data', data]]), false],
    ['a 300-byte fmt only', riff([['fmt ', new Uint8Array([...fmtBody({}), ...bytes(284)])], ['data', data]]), false],
    ['extensible float 32', riff([fmt({ size: 40, subTag: 3, bits: 32 }), ['data', bytes(800)]]), true],
    ['extensible PCM 24', riff([fmt({ size: 40, subTag: 1, bits: 24 }), ['data', bytes(600)]]), true],
    ['extensible float with 24 bits', riff([fmt({ size: 40, subTag: 3, bits: 24 }), ['data', bytes(600)]]), false],
    ['an extensible tag with a short body', riff([fmt({ tag: 0xfffe, size: 18 }), ['data', data]]), false],
    ['8-bit mono', riff([fmt({ channels: 1, bits: 8 }), ['data', bytes(101)]]), true],
    ['a rate of 8,000 Hz', riff([fmt({ rate: 8000 }), ['data', data]]), true],
    ['a rate of 192,000 Hz', riff([fmt({ rate: 192000 }), ['data', data]]), true],
    ['a rate of 7,999 Hz', riff([fmt({ rate: 7999 }), ['data', data]]), false],
    ['a rate of 192,001 Hz', riff([fmt({ rate: 192001 }), ['data', data]]), false],
    ['a wrong block align', riff([fmt({ blockAlign: 6 }), ['data', data]]), false],
    ['12-bit PCM', riff([fmt({ bits: 12, blockAlign: 3 }), ['data', data]]), false],
    ['four channels', riff([fmt({ channels: 4 }), ['data', pcm16Data(50, 4)]]), false],
  ];
  it.each(cases)('%s', async (_name, blob, ranged) => {
    const { factory, log } = fakeDecodingContexts();
    // The test decoder cannot decode every odd layout; what matters is whether the file went to it whole.
    const reader = await openClipReader(blob, 44100, factory).catch(() => undefined);
    expect(log.decoded.length).toBe(ranged ? 0 : 1);
    if (ranged) expect((await reader!.read(0, 0.001)).sampleRate).toBe(44100);
  });

  it('finds the fmt body and the data chunk after a LIST chunk', async () => {
    const found = await findWavChunks(riff([fmt(), list, ['data', pcm16Data(10, 2)]]));
    expect(found).toEqual({ format: fmtBody({}), dataOffset: 12 + 24 + 34 + 8, dataLength: 40 });
  });

  it('gives nothing for files that are no RIFF/WAVE', async () => {
    for (const blob of [new Blob(['RIFF']), new Blob(['RIFX\0\0\0\0WAVEfmt ']), new Blob(['RIFF\0\0\0\0AVI fmt '])]) {
      expect(await findWavChunks(blob)).toBeUndefined();
    }
  });

  it('stops after 128 chunk headers', async () => {
    const many: Chunk[] = Array.from({ length: 127 }, () => ['junk', new Uint8Array(0)] as Chunk);
    expect(await findWavChunks(riff([fmt(), ...many.slice(1), ['data', new Uint8Array(4)]]))).toBeDefined();
    expect(await findWavChunks(riff([fmt(), ...many, ['data', new Uint8Array(4)]]))).toBeUndefined();
  });

  it('reads the layout of an accepted fmt body', () => {
    expect(parseWavFormat(fmtBody({ channels: 1, rate: 22050, bits: 24 }))).toEqual({ channels: 1, rate: 22050, stride: 3 });
    expect(parseWavFormat(fmtBody({ tag: 3, bits: 32 }))).toEqual({ channels: 2, rate: 44100, stride: 8 });
    expect(parseWavFormat(fmtBody({ tag: 3, bits: 64 }))).toBeUndefined();
  });
});

describe('wrapWavRange', () => {
  it('wraps an odd slice after an odd fmt body with pad bytes that the RIFF size counts', async () => {
    const format = new Uint8Array([...fmtBody({ channels: 1, bits: 8 }), 7]);
    const bytes = new Uint8Array(await wrapWavRange(format, new Blob([new Uint8Array([1, 2, 3])])));
    const view = new DataView(bytes.buffer);
    const h = 28 + 17 + 1;
    expect(bytes.length).toBe(h + 3 + 1);
    expect(view.getUint32(4, true)).toBe(h - 8 + 3 + 1);
    expect(view.getUint32(16, true)).toBe(17);
    expect(bytes.subarray(20, 37)).toEqual(format);
    expect(bytes[37]).toBe(0);
    expect(String.fromCharCode(...bytes.subarray(h - 8, h - 4))).toBe('data');
    expect(view.getUint32(h - 4, true)).toBe(3);
    expect(Array.from(bytes.subarray(h))).toEqual([1, 2, 3, 0]);
  });

  it('adds nothing for even sizes: a 16-byte fmt and 4 data bytes make 48 bytes', async () => {
    const bytes = new Uint8Array(await wrapWavRange(fmtBody({}), new Blob([new Uint8Array(4)])));
    expect(bytes.length).toBe(48);
    expect(new DataView(bytes.buffer).getUint32(4, true)).toBe(40);
  });
});

describe('reading ranges', () => {
  it('slices exactly the bytes of [1, 2] s and lets the decoder resample them', async () => {
    const frames = 44100 * 3;
    const data = pcm16Data(frames, 2);
    const { factory, log } = fakeDecodingContexts();
    const reader = await openClipReader(riff([fmt(), list, ['data', data]]), 48000, factory);
    expect(log.created).toEqual([[2, 1, 48000]]);
    const buffer = await reader.read(1, 2);
    const wrapped = new Uint8Array(log.decoded[0]!);
    expect(wrapped.length).toBe(44 + 176400);
    expect(Buffer.from(wrapped.subarray(44)).equals(Buffer.from(data.subarray(176400, 352800)))).toBe(true);
    expect(buffer.sampleRate).toBe(48000);
    expect(buffer.length).toBe(48000);
  });

  it('gives the same frames by range as a whole decode', async () => {
    const rate = 8000;
    const data = pcm16Data(rate * 2, 2);
    const ranged = await openClipReader(riff([fmt({ rate }), ['data', data]]), rate, fakeDecodingContexts().factory);
    const whole = await openClipReader(riff([fmt({ rate }), ['data', data, 0]]), rate, fakeDecodingContexts().factory);
    for (const [t0, t1] of [[0.25, 0.75], [0, 2], [1.9, 3]] as const) {
      const a = await ranged.read(t0, t1);
      const b = await whole.read(t0, t1);
      expect(a.length).toBe(b.length);
      for (let c = 0; c < 2; c++) expect(Buffer.from(a.getChannelData(c).buffer).equals(Buffer.from(b.getChannelData(c).buffer))).toBe(true);
    }
  });

  it.each([
    ['a range at the end of the data', 2, 3],
    ['a range past the end', 5, 6],
    ['an empty range', 1, 1],
    ['a reversed range', 1.5, 0.5],
  ])('answers one silent frame for %s', async (_name, t0, t1) => {
    const rate = 8000;
    for (const declared of [undefined, 0]) {
      const blob = riff([fmt({ rate, channels: 2 }), ['data', pcm16Data(rate * 2, 2), declared]]);
      const reader = await openClipReader(blob, 16000, fakeDecodingContexts().factory);
      const buffer = await reader.read(t0, t1);
      expect([buffer.numberOfChannels, buffer.length, buffer.sampleRate]).toEqual([2, 1, 16000]);
      expect([buffer.getChannelData(0)[0], buffer.getChannelData(1)[0]]).toEqual([0, 0]);
    }
  });

  it('clamps a negative start to 0', async () => {
    const rate = 8000;
    const data = pcm16Data(rate, 1);
    for (const declared of [undefined, 0]) {
      const reader = await openClipReader(riff([fmt({ rate, channels: 1 }), ['data', data, declared]]), rate, fakeDecodingContexts().factory);
      const buffer = await reader.read(-0.5, 0.1);
      expect(buffer.length).toBe(800);
      expect(buffer.getChannelData(0)[0]).toBe(-1);
    }
  });

  it('drops the partial frame at the end of the data', async () => {
    const { factory, log } = fakeDecodingContexts();
    const data = new Uint8Array([...pcm16Data(8000, 2), 1, 2]);
    const reader = await openClipReader(riff([fmt({ rate: 8000 }), ['data', data]]), 8000, factory);
    await reader.read(0, 10);
    expect(log.decoded[0]!.byteLength).toBe(44 + 32000);
  });

  it('gives back the bytes it decoded, for a range and for a whole file, even when decoding fails', async () => {
    const handed: ArrayBuffer[] = [];
    let fail = false;
    const factory = (_c: number, _l: number, r: number) =>
      ({
        decodeAudioData: async (bytes: ArrayBuffer) => {
          handed.push(bytes);
          if (fail) throw new DOMException('damaged', 'EncodingError');
          return decodeWavForTest(bytes, r);
        },
        createBuffer: (c: number, l: number, rr: number) => new FakeAudioBuffer(c, l, rr) as unknown as AudioBuffer,
      }) as unknown as BaseAudioContext;
    const data = pcm16Data(8000, 2);
    const ranged = await openClipReader(riff([fmt({ rate: 8000 }), ['data', data]]), 8000, factory);
    expect((await ranged.read(0, 0.5)).length).toBe(4000);
    fail = true;
    await expect(ranged.read(0, 0.5)).rejects.toThrow('damaged');
    fail = false;
    const whole = await openClipReader(riff([fmt({ rate: 8000 }), ['data', data, 0]]), 8000, factory);
    expect((await whole.read(0, 0.25)).length).toBe(2000);
    expect(handed.map((bytes) => bytes.byteLength)).toEqual([0, 0, 0]);
  });

  it('rejects a failed range decode for that read only', async () => {
    let calls = 0;
    const factory = (c: number, l: number, r: number) => ({
      createBuffer: (cc: number, ll: number, rr: number) => new FakeAudioBuffer(cc, ll, rr) as unknown as AudioBuffer,
      decodeAudioData: async (bytes: ArrayBuffer) => {
        if (calls++ === 0) throw new DOMException('damaged', 'EncodingError');
        return decodeWavForTest(bytes, r);
      },
      numberOfChannels: c,
      length: l,
    }) as unknown as BaseAudioContext;
    const reader = await openClipReader(riff([fmt({ rate: 8000 }), ['data', pcm16Data(8000, 2)]]), 8000, factory);
    await expect(reader.read(0, 0.5)).rejects.toThrow('damaged');
    expect((await reader.read(0, 0.5)).length).toBe(4000);
  });

  it('rejects opening a file that cannot be decoded whole', async () => {
    await expect(openClipReader(new Blob(['not audio at all']), 8000, fakeDecodingContexts().factory)).rejects.toThrow();
  });

  // The engine's decoder ends the page's process on three channels and never answers on no bytes.
  it.each([
    ['a three-channel WAV', riff([fmt({ channels: 3 }), ['data', pcm16Data(10, 3)]]), /Three-channel/],
    ['a three-channel FLAC', new Blob([flacStart(3)]), /Three-channel/],
    ['a three-channel Ogg Vorbis file', new Blob([oggVorbisStart(3)]), /Three-channel/],
    ['an empty file', new Blob([]), /empty/],
  ])('refuses %s without handing it to the decoder', async (_name, blob, message) => {
    const { factory, log } = fakeDecodingContexts();
    await expect(openClipReader(blob, 8000, factory)).rejects.toThrow(message);
    expect(log.decoded).toHaveLength(0);
  });

  it('copies whole-file ranges at the target rate', async () => {
    const rate = 8000;
    const data = pcm16Data(rate, 2);
    const reader = await openClipReader(riff([fmt({ rate }), ['data', data, 0]]), 16000, fakeDecodingContexts().factory);
    const buffer = await reader.read(0.5, 0.75);
    expect([buffer.numberOfChannels, buffer.length, buffer.sampleRate]).toEqual([2, 4000, 16000]);
  });
});

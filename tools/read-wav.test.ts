import { describe, expect, it } from 'vitest';
import { readWav } from './read-wav';

/** A WAV file with the given format and raw sample bytes, with an extra chunk before the data. */
function wav(tag: number, channels: number, rate: number, bits: number, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + 24 + 10 + 8 + data.length);
  const view = new DataView(out.buffer);
  const put = (at: number, s: string) => [...s].forEach((ch, i) => (out[at + i] = ch.charCodeAt(0)));
  put(0, 'RIFF');
  view.setUint32(4, out.length - 8, true);
  put(8, 'WAVE');
  put(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, tag, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint16(34, bits, true);
  put(36, 'LIST');
  view.setUint32(40, 1, true);
  put(46, 'data');
  view.setUint32(50, data.length, true);
  out.set(data, 54);
  return out;
}

describe('readWav', () => {
  it('reads 16-bit stereo PCM past an odd-sized chunk', () => {
    const data = new Uint8Array(8);
    const view = new DataView(data.buffer);
    [16384, -32768, 0, 32767].forEach((v, i) => view.setInt16(2 * i, v, true));
    const audio = readWav(wav(1, 2, 8000, 16, data));
    expect(audio.sampleRate).toBe(8000);
    expect(Array.from(audio.channels[0])).toEqual([0.5, 0]);
    expect(Array.from(audio.channels[1])).toEqual([-1, 32767 / 32768]);
  });

  it('reads 32-bit float mono, keeping what is not finite for the analysis to handle', () => {
    const samples = Float32Array.from([0.25, NaN, -1.5]);
    const audio = readWav(wav(3, 1, 22050, 32, new Uint8Array(samples.buffer)));
    expect(audio.channels).toHaveLength(1);
    expect(Array.from(audio.channels[0])).toEqual([0.25, NaN, -1.5]);
  });

  it.each([
    { name: 'a file that is not RIFF/WAVE', bytes: new Uint8Array(20), message: 'not a RIFF/WAVE file' },
    { name: '8-bit samples', bytes: wav(1, 1, 8000, 8, new Uint8Array(4)), message: 'unsupported WAV encoding' },
  ])('refuses $name', ({ bytes, message }) => {
    expect(() => readWav(bytes)).toThrow(message);
  });
});

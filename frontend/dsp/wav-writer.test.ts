import { describe, expect, it } from 'vitest';
import { encodeWav, encodeWavFloat32, encodeWavPcm16, floatWavImage, floatWavImageBytes, interleaveFloat, interleaveHalves } from './wav-writer';

const text = (bytes: Uint8Array, at: number, n: number) => String.fromCharCode(...bytes.subarray(at, at + n));

describe('encodeWav', () => {
  it('writes the 16-bit golden vector of [1.5, -1.5, 0.5]', () => {
    const bytes = encodeWavPcm16([Float32Array.of(1.5, -1.5, 0.5)]);
    const view = new DataView(bytes.buffer);
    expect(bytes.length).toBe(50);
    expect(text(bytes, 0, 4)).toBe('RIFF');
    expect(text(bytes, 8, 8)).toBe('WAVEfmt ');
    expect(text(bytes, 36, 4)).toBe('data');
    expect([
      view.getUint32(4, true), view.getUint32(16, true), view.getUint16(20, true), view.getUint16(22, true),
      view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true),
      view.getUint32(40, true),
    ]).toEqual([42, 16, 1, 1, 16000, 32000, 2, 16, 6]);
    expect([0, 1, 2].map((k) => view.getInt16(44 + 2 * k, true))).toEqual([32767, -32767, 16383]);
  });

  it.each([
    [1, 32767], [-1, -32767], [NaN, 0], [Infinity, 32767], [-Infinity, -32767],
    [-0.5, -16383], [0.75, 24575], [-0.99 / 32767, 0],
  ])('writes %f as %d in 16 bits', (sample, expected) => {
    const view = new DataView(encodeWavPcm16([Float32Array.of(sample)]).buffer);
    expect(view.getInt16(44, true)).toBe(expected);
  });

  it('writes float stereo frames left then right, unclipped', () => {
    const left = Float32Array.of(0.25, -2, NaN);
    const right = Float32Array.of(1.5, 0.125, -0);
    const bytes = encodeWavFloat32([left, right], 44100);
    const view = new DataView(bytes.buffer);
    expect(bytes.length).toBe(44 + 8 * 3);
    expect([view.getUint16(20, true), view.getUint16(32, true), view.getUint16(34, true)]).toEqual([3, 8, 32]);
    expect([view.getUint32(28, true), view.getUint32(40, true), view.getUint32(4, true)]).toEqual([352800, 24, 60]);
    const samples = Array.from({ length: 6 }, (_, i) => view.getFloat32(44 + 4 * i, true));
    expect(samples.slice(0, 5)).toEqual([0.25, 1.5, -2, 0.125, NaN]);
    expect(Object.is(samples[5], -0)).toBe(true);
  });

  it.each([1, 2, 3])('writes every float sample of %i channels as its exact little-endian bytes', (count) => {
    const awkward = [1.4e-45, -3.4028234663852886e38, Infinity, -Infinity, 1 / 3, -0, 0.1];
    const channels = Array.from({ length: count }, (_, c) => Float32Array.from(awkward, (v, k) => (k + c) % 2 ? v : -v));
    const expected = new Uint8Array(4 * count * awkward.length);
    const view = new DataView(expected.buffer);
    channels.forEach((channel, c) => channel.forEach((v, k) => view.setFloat32(4 * (k * count + c), v, true)));
    expect(encodeWavFloat32(channels, 44100).subarray(44)).toEqual(expected);
  });

  it.each([1, 2])('gives a float image of %i channels whose written samples make the bytes encodeWavFloat32 writes', (count) => {
    const samples = Float32Array.of(1.4e-45, -2, Infinity, NaN, -0, 0.1);
    const channels = Array.from({ length: count }, (_, c) => samples.map((v) => (c ? v * 3 : v)));
    const image = floatWavImage(count, samples.length, 48000)!;
    interleaveFloat(image.samples, channels);
    expect(image.bytes).toEqual(encodeWavFloat32(channels, 48000));
    expect(() => floatWavImage(count, 3, 0)).toThrow(RangeError);
  });

  it.each([
    { case: 'of its size', extra: 0, inGiven: true },
    { case: 'of another size', extra: 4, inGiven: false },
  ])('makes a float image in a buffer given to it only when it is $case', ({ extra, inGiven }) => {
    const samples = Float32Array.of(0.5, -1, 2);
    const into = new ArrayBuffer(floatWavImageBytes(2, samples.length) + extra);
    const image = floatWavImage(2, samples.length, 22050, into)!;
    interleaveFloat(image.samples, [samples, samples]);
    expect(image.bytes.buffer === into).toBe(inGiven);
    expect(image.bytes).toEqual(encodeWavFloat32([samples, samples], 22050));
  });

  it('writes a header alone for empty channels', () => {
    const bytes = encodeWav([new Float32Array(0), new Float32Array(0)], 8000, true);
    expect(bytes.length).toBe(44);
    expect(new DataView(bytes.buffer).getUint32(40, true)).toBe(0);
  });

  it.each([
    ['no channels', [], 16000],
    ['channels of unequal length', [new Float32Array(3), new Float32Array(2)], 16000],
    ['a fractional rate', [new Float32Array(1)], 44100.5],
    ['a zero rate', [new Float32Array(1)], 0],
  ])('refuses %s', (_name, channels, rate) => {
    expect(() => encodeWav(channels as Float32Array[], rate as number, false)).toThrow(RangeError);
  });
});

describe('interleaveHalves', () => {
  it.each([1, 2, 5, 8])('interleaves %i frames held as two halves in place', (frames) => {
    const left = Float32Array.from({ length: frames }, (_, i) => i + 1);
    const right = Float32Array.from({ length: frames }, (_, i) => -(i + 1));
    const samples = new Float32Array(2 * frames);
    samples.set(left);
    samples.set(right, frames);
    interleaveHalves(samples, samples.slice(0, frames));
    expect([...samples]).toEqual([...left].flatMap((l, i) => [l, right[i]]));
  });

  it.each([
    { frames: 8, cuts: [0, 3, 4, 8] },
    { frames: 5, cuts: [0, 1, 2, 3, 4, 5] },
  ])('interleaves $frames frames in ascending ranges $cuts as in one go', ({ frames, cuts }) => {
    const samples = Float32Array.from({ length: 2 * frames }, (_, i) => (i < frames ? i + 1 : -(i - frames + 1)));
    const whole = samples.slice();
    interleaveHalves(whole, whole.slice(0, frames));
    const left = samples.slice(0, frames);
    for (let i = 1; i < cuts.length; i++) interleaveHalves(samples, left, cuts[i - 1], cuts[i]);
    expect(samples).toEqual(whole);
  });
});

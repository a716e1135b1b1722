import { describe, expect, it } from 'vitest';
import { bandPassFilter, synthesizeKickBody } from './kick-body';

const rate = 8000;
const tone = (hz: number, seconds: number, amplitude = 1) =>
  Float32Array.from({ length: Math.round(seconds * rate) }, (_, k) => amplitude * Math.sin((2 * Math.PI * hz * k) / rate));
const peak = (x: Float32Array) => x.reduce((m, v) => Math.max(m, Math.abs(v)), 0);

function goertzelPower(x: Float32Array, hz: number): number {
  const c = 2 * Math.cos((2 * Math.PI * hz) / rate);
  let s1 = 0;
  let s2 = 0;
  for (const v of x) {
    const s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

describe('bandPassFilter', () => {
  it.each([
    ['passes its centre at 0 dB', 152, 1, 1e-3],
    ['attenuates an octave away', 608, 0.3, 0.3],
  ])('%s', (_name, hz, gain, tolerance) => {
    const filter = bandPassFilter(rate, 152, 1.4);
    const out = tone(hz, 2).map(filter);
    const settled = peak(out.subarray(rate));
    if (tolerance < 0.01) expect(settled).toBeCloseTo(gain, 2);
    else expect(settled).toBeLessThan(gain);
  });

  it('removes a constant', () => {
    const filter = bandPassFilter(rate, 67, 1.15);
    const out = new Float32Array(rate).fill(1).map(filter);
    expect(Math.abs(out[rate - 1]!)).toBeLessThan(1e-4);
  });
});

describe('synthesizeKickBody', () => {
  it('keeps silence silent and the length of the input', () => {
    expect(synthesizeKickBody(new Float32Array(500), rate)).toEqual(new Float32Array(500));
    expect(synthesizeKickBody(new Float32Array(0), rate).length).toBe(0);
  });

  it('folds a 67 Hz thump up to about twice its frequency, limited in level', () => {
    const body = synthesizeKickBody(tone(67, 0.5), rate);
    const settled = body.subarray(rate / 4);
    expect(goertzelPower(settled, 134)).toBeGreaterThan(20 * goertzelPower(settled, 67));
    expect(peak(body)).toBeLessThanOrEqual(0.32 * 0.21 * 1.01);
    expect(peak(settled)).toBeGreaterThan(0.01);
  });
});

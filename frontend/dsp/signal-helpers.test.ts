import { describe, expect, it } from 'vitest';
import {
  bandEnergy,
  biquad,
  foldAndHalve,
  foldStereo,
  frameEnergy,
  frameEnergyInto,
  goertzelPower,
  halveRate,
  onePoleLowPass,
  powerDb,
  quantile,
  zeroNonFinite,
  zeroPhaseLowPass,
} from './signal-helpers';

const f32 = (values: number[]) => Float32Array.from(values);
const sine = (hz: number, n: number, rate: number) => Float32Array.from({ length: n }, (_, i) => Math.sin((2 * Math.PI * hz * i) / rate));

describe('foldStereo', () => {
  it('passes one channel through', () => {
    const x = f32([1, 2]);
    expect(foldStereo([x])).toBe(x);
  });

  it('averages correlated channels and keeps the louder of uncorrelated ones', () => {
    expect(Array.from(foldStereo([f32([1, -1, 1]), f32([0.5, -0.5, 0.5])]))).toEqual([0.75, -0.75, 0.75]);
    const left = f32([1, 0, -1, 0]);
    const right = f32([0, 2, 0, -2]);
    expect(foldStereo([left, right])).toBe(right);
    expect(foldStereo([right.map((v) => v / 4), left])).toBe(left);
  });
});

describe('frame helpers', () => {
  it('halves the rate by pairs and keeps an odd last sample', () => {
    expect(Array.from(halveRate(f32([1, 3, 5, 7, 9])))).toEqual([2, 6, 9]);
  });

  it('divides a short last frame by the full hop', () => {
    expect(Array.from(frameEnergy(f32([1, 1, 2, 2, 2]), 2))).toEqual([1, 4, 2]);
  });

  it('writes frame energies into a longer double array unrounded, zero past the signal', () => {
    const out = frameEnergyInto(new Float64Array(4), f32([0.1, 0.1, 2, 2, 2]), 2);
    expect(Array.from(out)).toEqual([Math.fround(0.1) ** 2, 4, 2, 0]);
  });

  it.each([
    { values: [], q: 0.5, expected: 0 },
    { values: [5, 1, 3], q: 0.5, expected: 3 },
    { values: [4, 1, 3, 2], q: 0.5, expected: 2 },
    { values: [10, 1, 3, 2, 9], q: 0.9, expected: 9 },
    { values: [-2, 10, 9], q: 0, expected: -2 },
  ])('quantile($values, $q) = $expected', ({ values, q, expected }) => {
    expect(quantile(values, q)).toBe(expected);
  });

  it('floors dB at -120', () => {
    expect(powerDb(0)).toBe(-120);
    expect(powerDb(1)).toBe(0);
    expect(powerDb(0.01)).toBeCloseTo(-20, 12);
  });
});

describe('filters', () => {
  const rate = 4000;
  it('keeps a tone inside the band and rejects one outside it', () => {
    const inside = bandEnergy(sine(60, 4000, rate), rate, 40, 35, 105);
    const outside = bandEnergy(sine(300, 4000, rate), rate, 40, 35, 105);
    expect(inside[50]).toBeGreaterThan(0.35);
    expect(outside[50]).toBeLessThan(0.005);
  });

  it('low-passes without delaying a tone below the cut-off', () => {
    const x = sine(50, 2000, rate);
    const y = zeroPhaseLowPass(x, rate, 210);
    for (let i = 500; i < 1500; i += 37) expect(y[i]).toBeCloseTo(x[i], 1);
  });

  it('one-pole low-pass starts at the first sample, or at the given state', () => {
    expect(Array.from(onePoleLowPass(f32([0.5, 0.5, 0.5]), 1000, 100))).toEqual([0.5, 0.5, 0.5]);
    expect(onePoleLowPass(f32([0.5]), 1000, 100, 0)[0]).toBeLessThan(0.5);
    expect(onePoleLowPass(f32([]), 1000, 100)).toHaveLength(0);
  });

  it('finds the Goertzel power at the tone and hardly any beside it', () => {
    const x = sine(100, 400, rate);
    expect(goertzelPower(x, 0, 400, rate, 100)).toBeGreaterThan(1000 * goertzelPower(x, 0, 400, rate, 200));
    expect(goertzelPower(x, 390, 40, rate, 100)).toBeGreaterThan(0);
  });
});

it('zeroNonFinite replaces NaN and infinities only', () => {
  const x = f32([1, NaN, -Infinity, 0.5, Infinity]);
  zeroNonFinite(x);
  expect(Array.from(x)).toEqual([1, 0, 0, 0.5, 0]);
});

describe('one-pass forms', () => {
  /** Deterministic noise with a tone, the kind of signal the analysis sees. */
  function signal(n: number, seed: number): Float32Array {
    let state = seed;
    return Float32Array.from({ length: n }, (_, i) => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return 0.3 * Math.sin(i * 0.07) + (state / 2147483648 - 0.5) * 0.2;
    });
  }

  it('bandEnergy equals four in-place passes over a copy followed by frameEnergy', () => {
    const x = signal(4001, 3);
    const y = Float32Array.from(x);
    for (const q of [0.5412, 1.3066]) {
      biquad(y, 4000, 35, true, q);
      biquad(y, 4000, 105, false, q);
    }
    expect(bandEnergy(x, 4000, 40, 35, 105)).toEqual(frameEnergy(y, 40));
  });

  it.each([
    { name: 'correlated', l: signal(1001, 1), r: (l: Float32Array) => l.map((v, i) => v * 0.9 + (i % 3) * 1e-3) },
    { name: 'uncorrelated', l: signal(1000, 1), r: () => signal(1000, 2).map((v) => v * 2) },
  ])('foldAndHalve equals halveRate of foldStereo for $name channels', ({ l, r }) => {
    const channels = [l, r(l)];
    expect(foldAndHalve(channels)).toEqual(halveRate(foldStereo(channels)));
    expect(foldAndHalve([l])).toEqual(halveRate(l));
  });
});

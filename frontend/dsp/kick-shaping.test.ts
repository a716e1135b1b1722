import { describe, expect, it } from 'vitest';
import type { KickPattern } from '../model/kick-records';
import { addKickTemplate, onePoleLowPass, removeKickBleed, replaceKickRegions } from './kick-shaping';

const filled = (n: number, v: number) => new Float32Array(n).fill(v);

describe('onePoleLowPass', () => {
  it('passes a constant unchanged from the first sample', () => {
    expect(onePoleLowPass(filled(50, 0.3), 8000, 180)).toEqual(filled(50, 0.3));
    expect(onePoleLowPass(new Float32Array(0), 8000, 180)).toEqual(new Float32Array(0));
  });

  it('moves toward a step by the coefficient each sample', () => {
    const g = 1 - Math.exp((-2 * Math.PI * 100) / 1000);
    const out = onePoleLowPass(Float32Array.of(0, 1, 1, 1), 1000, 100);
    expect(out[0]).toBe(0);
    expect(out[1]).toBeCloseTo(g, 6);
    expect(out[3]).toBeCloseTo(1 - (1 - g) ** 3, 6);
  });
});

describe('replaceKickRegions', () => {
  // Target 0, reference 1, 1 kHz: the result is the weight times the strength.
  it.each([
    ['a full window', 300, { start: 0.1, end: 0.2 }, 1, [[91, 0], [92, 0], [96, 0.5], [100, 1], [140, 1], [170, 0.5], [199, 1 / 60], [200, 0]]],
    ['half strength', 300, { start: 0.1, end: 0.2 }, 0.5, [[96, 0.25], [100, 0.5]]],
    ['a window cut by the end', 150, { start: 0.1, end: 0.3 }, 1, [[100, 50 / 60], [120, 0.5], [149, 1 / 60]]],
    ['a hit at 0.004 s', 200, { start: 0.004, end: 0.1 }, 1, [[0, 0], [2, 0.5], [4, 1]]],
    ['a window shorter than the release', 100, { start: 0.01, end: 0.04 }, 1, [[2, 0], [10, 0.5], [11, 29 / 60]]],
  ] as const)('%s', (_name, length, hit, strength, expected) => {
    const target = new Float32Array(length);
    replaceKickRegions([target], [filled(length, 1)], 1000, [hit], strength);
    for (const [k, w] of expected) expect(target[k]).toBeCloseTo(w, 6);
  });

  it('works hit after hit on the previous result and refuses missing reference channels', () => {
    const target = new Float32Array(300);
    replaceKickRegions([target], [filled(300, 1)], 1000, [{ start: 0.1, end: 0.2 }, { start: 0.1, end: 0.2 }], 0.5);
    expect(target[100]).toBeCloseTo(0.75, 6);
    expect(() => replaceKickRegions([target, target], [target], 1000, [])).toThrow(RangeError);
  });
});

describe('removeKickBleed', () => {
  // A constant 1 is all low band: the result is 1 - 0.96 * weight.
  const after = (w: number) => 1 - 0.96 * w;
  it.each([
    ['a hit in the middle', 300, { start: 0.1, end: 0.2 }, [[91, after(0)], [92, after(0)], [96, after(0.5)], [100, after(1)], [155, after(1)], [199, after(1 / 45)], [200, 1]]],
    ['a hit at exactly 0 s', 300, { start: 0, end: 0.1 }, [[0, after(1)], [50, after(1)], [99, after(1 / 45)]]],
    ['a hit at 0.004 s gets a 4 ms attack', 300, { start: 0.004, end: 0.1 }, [[0, after(0)], [2, after(0.5)], [4, after(1)]]],
    ['a window cut by the end', 150, { start: 0.1, end: 0.5 }, [[100, after(1)], [149, after(1 / 45)]]],
  ] as const)('%s', (_name, length, hit, expected) => {
    const channel = filled(length, 1);
    removeKickBleed([channel], 1000, [hit]);
    for (const [k, v] of expected) expect(channel[k]).toBeCloseTo(v, 5);
  });

  it('takes out the low band and leaves high frequencies', () => {
    const rate = 8000;
    const n = 1200;
    const low = Float32Array.from({ length: n }, (_, k) => Math.sin((2 * Math.PI * 50 * k) / rate));
    const high = Float32Array.from({ length: n }, (_, k) => Math.sin((2 * Math.PI * 2000 * k) / rate));
    const hit = { start: 0.02, end: 0.14 };
    const window = [Math.round(0.05 * rate), Math.round(0.08 * rate)] as const;
    const energy = (x: Float32Array) => x.subarray(...window).reduce((s, v) => s + v * v, 0);
    const before = [energy(low), energy(high)];
    removeKickBleed([low, high], rate, [hit]);
    // The zero-phase band keeps 50 Hz at about 0.93 in phase; 0.96 of it comes out.
    expect(energy(low) / before[0]!).toBeLessThan(0.02);
    expect(energy(high) / before[1]!).toBeGreaterThan(0.9);
  });
});

describe('addKickTemplate', () => {
  const ramp = Float32Array.from({ length: 137 }, (_, u) => u);
  const pattern = (hits: { index: number; scale: number }[], sampleRate = 1000): KickPattern => ({
    hits: hits.map((h) => ({ ...h, score: 1 })),
    averaged: ramp,
    sampleRate,
  });

  it('adds the template with attack, release, capped scale and amount to every channel', () => {
    const channels = [new Float32Array(400), filled(400, 1)];
    const count = addKickTemplate(channels, 1000, pattern([{ index: 10, scale: 0.5 }, { index: 200, scale: 2.5 }]), 0.5);
    expect(count).toBe(2);
    const n = 136;
    const expected = (c: number, scale: number) => c * Math.min(1, c / 3, (n - c) / 55) * scale * 0.5;
    for (const c of [0, 1, 3, 50, 100, 135]) {
      expect(channels[0]![10 + c]).toBeCloseTo(expected(c, 0.5), 4);
      expect(channels[1]![10 + c]).toBeCloseTo(1 + expected(c, 0.5), 4);
      expect(channels[0]![200 + c]).toBeCloseTo(expected(c, 1.6), 4);
    }
    expect(channels[0]![10 + n]).toBe(0);
  });

  it('resamples the template from its own rate', () => {
    const channel = new Float32Array(400);
    addKickTemplate([channel], 2000, pattern([{ index: 10, scale: 1 }]), 1);
    const n = 272;
    // Hit at 10 template samples = 20 output samples; position c reads the ramp at c / 2.
    for (const c of [7, 21, 100, 271]) expect(channel[20 + c]).toBeCloseTo((c / 2) * Math.min(1, c / 6, (n - c) / 110), 4);
  });

  it('counts hits at or past the end but adds nothing for them, and cuts one at the end', () => {
    const channel = new Float32Array(100);
    expect(addKickTemplate([channel], 1000, pattern([{ index: 100, scale: 1 }, { index: 150, scale: 1 }]))).toBe(2);
    expect(channel.every((x) => x === 0)).toBe(true);
    addKickTemplate([channel], 1000, pattern([{ index: 90, scale: 1 }]), 1);
    // Ten samples left: the release ramp runs over those ten.
    expect(channel[99]).toBeCloseTo(9 * Math.min(1, 1 / 55), 4);
  });
});

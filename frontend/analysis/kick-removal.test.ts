import { describe, expect, it } from 'vitest';
import { dropKickCandidates, removeKickBleed, subtractKickFromBass } from './kick-removal';
import { kickSound, placeAt, pluck, silence } from '../testing/test-signals';

describe('removeKickBleed', () => {
  const rate = 1000;
  const constant = () => new Float32Array(500).fill(0.5);

  it('removes a hit at exactly 0 s at full weight from its first sample', () => {
    const x = constant();
    removeKickBleed([x], rate, [{ start: 0, end: 0.14 }], 0.96);
    expect(x[0]).toBeCloseTo(0.5 - 0.96 * 0.5, 6);
    expect(x[50]).toBeCloseTo(0.02, 6);
    expect(x[140]).toBe(0.5);
  });

  it('ramps in over the 8 ms before a hit and out over its last 45 ms', () => {
    const x = constant();
    removeKickBleed([x], rate, [{ start: 0.1, end: 0.24 }], 1);
    expect(x[91]).toBe(0.5);
    expect(x[92]).toBe(0.5);
    expect(x[96]).toBeCloseTo(0.5 - 0.5 * (4 / 8), 6);
    expect(x[150]).toBeCloseTo(0, 6);
    expect(x[239]).toBeCloseTo(0.5 - 0.5 * (1 / 45), 6);
    expect(x[240]).toBe(0.5);
  });

  it('gives a hit at 4 ms a 4 ms ramp and stops at the end of the channel', () => {
    const x = constant();
    removeKickBleed([x], rate, [{ start: 0.004, end: 0.144 }, { start: 0.45, end: 0.59 }], 1);
    expect(x[2]).toBeCloseTo(0.5 - 0.5 * (2 / 4), 6);
    expect(x[499]).toBeCloseTo(0.5 - 0.5 * (1 / 45), 6);
  });

  it('changes every channel', () => {
    const channels = [constant(), constant()];
    removeKickBleed(channels, rate, [{ start: 0.2, end: 0.34 }]);
    expect(channels[0][250]).toBeCloseTo(0.02, 6);
    expect(channels[1][250]).toBeCloseTo(0.02, 6);
  });
});

describe('subtractKickFromBass', () => {
  const rate = 4000;
  const kickTimes = [0.5, 1, 1.5, 2, 2.5, 3, 3.5];

  function song(noteFrom: number, noteTo: number) {
    const kick = silence(4, rate);
    const bass = silence(4, rate);
    for (const t of kickTimes) {
      placeAt(kick, kickSound(rate), t, rate);
      placeAt(bass, kickSound(rate), t, rate, 0.3);
    }
    placeAt(bass, pluck(55, noteTo - noteFrom, rate, { decay: 10 }), noteFrom, rate);
    return { kick, bass };
  }

  function energy(x: Float32Array, from: number, to: number): number {
    let sum = 0;
    for (let i = Math.round(from * rate); i < Math.round(to * rate); i++) sum += x[i] * x[i];
    return sum;
  }

  it('subtracts isolated bleed and never touches a sustained note', () => {
    const { kick, bass } = song(2.9, 4);
    const before = Float32Array.from(bass);
    const midi = subtractKickFromBass(bass, kick, rate);
    expect(midi).toBeGreaterThanOrEqual(28);
    expect(midi).toBeLessThanOrEqual(48);
    expect(energy(bass, 0.45, 0.7)).toBeLessThan(0.2 * energy(before, 0.45, 0.7));
    expect(bass.subarray(Math.round(2.95 * rate))).toEqual(before.subarray(Math.round(2.95 * rate)));
  });

  it('caps the gain at 1.25 times the kick level', () => {
    const kick = silence(4, rate);
    const bass = silence(4, rate);
    kickTimes.slice(0, 4).forEach((t, i) => {
      placeAt(kick, kickSound(rate), t, rate);
      placeAt(bass, kickSound(rate), t, rate, i === 3 ? 3 : 0.3);
    });
    const before = Float32Array.from(bass);
    subtractKickFromBass(bass, kick, rate);
    expect(energy(bass, 0.45, 0.7)).toBeLessThan(0.05 * energy(before, 0.45, 0.7));
    expect(energy(bass, 1.95, 2.2)).toBeGreaterThan(0.25 * energy(before, 1.95, 2.2));
  });

  it('with only two isolated kicks measures the pitch but subtracts nothing', () => {
    const { kick, bass } = song(1.4, 4);
    const before = Float32Array.from(bass);
    expect(subtractKickFromBass(bass, kick, rate)).toBeDefined();
    expect(bass).toEqual(before);
  });

  it('leaves signals shorter than 200 ms alone', () => {
    const bass = placeAt(silence(0.199, rate), kickSound(rate), 0.01, rate);
    const kick = Float32Array.from(bass);
    const before = Float32Array.from(bass);
    expect(subtractKickFromBass(bass, kick, rate)).toBeUndefined();
    expect(subtractKickFromBass(Float32Array.from(kick), silence(0.1, rate), rate)).toBeUndefined();
    expect(bass).toEqual(before);
  });

  it('gives none for a silent kick stem', () => {
    const { bass } = song(2.9, 4);
    expect(subtractKickFromBass(bass, silence(4, rate), rate)).toBeUndefined();
  });
});

describe('dropKickCandidates', () => {
  const c = (midi: number, start: number, end: number) => ({ midi, start, end, confidence: 0.9 });
  const hit = { start: 0, end: 0.14 };

  it.each([
    { name: 'a short candidate on the hit is dropped', candidates: [c(33, 0, 0.15)], kept: [] },
    { name: 'one lasting 0.17 s is kept', candidates: [c(33, 0, 0.17)], kept: [c(33, 0, 0.17)] },
    { name: 'one ending after the window is kept', candidates: [c(33, 0.1, 0.2)], kept: [c(33, 0.1, 0.2)] },
    { name: 'one starting after the window is kept', candidates: [c(33, 0.19, 0.25)], kept: [c(33, 0.19, 0.25)] },
  ])('$name', ({ candidates, kept }) => {
    expect(dropKickCandidates(candidates, [hit])).toEqual(kept);
  });

  it.each([
    { name: 'a same-pitch piece after a hit rejoins the held note', second: c(40, 1.05, 1.6), kept: [c(40, 0.5, 1.6)] },
    { name: 'a long piece of another pitch stays apart', second: c(41, 1.05, 1.6), kept: [c(40, 0.5, 1), c(41, 1.05, 1.6)] },
    { name: 'a short piece of another pitch is the kick', second: c(41, 1.05, 1.15), kept: [c(40, 0.5, 1)] },
  ])('$name', ({ second, kept }) => {
    expect(dropKickCandidates([c(40, 0.5, 1), second], [{ start: 1, end: 1.14 }])).toEqual(kept);
  });

  it('walks later hits in order', () => {
    const hits = [hit, { start: 1, end: 1.14 }, { start: 2, end: 2.3 }];
    const candidates = [c(33, 0.5, 0.9), c(35, 1.02, 1.1), c(36, 1.5, 1.9), c(38, 2.2, 2.3)];
    expect(dropKickCandidates(candidates, hits)).toEqual([c(33, 0.5, 0.9), c(36, 1.5, 1.9)]);
  });

  it('returns copies and leaves its input unchanged', () => {
    const candidates = [c(40, 0.5, 1), c(40, 1.05, 1.6)];
    const kept = dropKickCandidates(candidates, [{ start: 1, end: 1.14 }]);
    expect(candidates).toEqual([c(40, 0.5, 1), c(40, 1.05, 1.6)]);
    expect(kept[0]).not.toBe(candidates[0]);
    expect(dropKickCandidates(candidates, [])).toEqual(candidates);
  });
});

import { describe, expect, it } from 'vitest';
import { bestLag, cents, coherence, decodeSamples, noteAccuracy, toneSwitch, worstInterference } from './tempo-transition-analysis';

const rate = 48000;

function signal(seconds: number, at: (t: number) => number): Float32Array {
  return Float32Array.from({ length: Math.round(seconds * rate) }, (_, i) => at(i / rate));
}

/** A bass note with 1/k harmonics, as the lab plays it. */
const note = (hz: number) => (t: number) => {
  let v = 0;
  for (let k = 1; k <= 10; k++) v += Math.sin(2 * Math.PI * k * hz * t) / k;
  return 0.2 * v;
};

describe('tempo-transition analysis', () => {
  it('reads the samples the page encodes', () => {
    const samples = Float32Array.of(0.5, -1, 0.25);
    expect([...decodeSamples(Buffer.from(samples.buffer).toString('base64'))]).toEqual([0.5, -1, 0.25]);
  });

  it('finds the delay of a noise burst', () => {
    let seed = 7;
    const burst = Float32Array.from({ length: 2000 }, () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 2 - 1);
    const delayed = new Float32Array(8000);
    delayed.set(burst.map((v) => 0.5 * v), 1234);
    expect(bestLag(burst, delayed, 4000)).toEqual({ lag: 1234, correlation: expect.closeTo(1, 5) });
  });

  it('places a pitch change at its time, within a millisecond', () => {
    const x = signal(1, (t) => Math.sin(2 * Math.PI * (t < 0.6 ? 110 : 220) * t));
    expect(toneSwitch(x, rate, 110, 220, 0.2)! * 1000).toBeCloseTo(600, -0.5);
    expect(toneSwitch(x, rate, 220, 110, 0.7)).toBeNull();
  });

  it.each([
    ['a clean E1', note(41.25), 0, 0.95],
    ['an E1 a semitone sharp', note(41.25 * 2 ** (1 / 12)), 100, 0.3],
  ])('rates %s', (_, tone, expectedCents, share) => {
    const x = signal(1, tone);
    const found = noteAccuracy(x, rate, 41.25, 0, x.length);
    expect(cents(found.peakHz, 41.25)).toBeCloseTo(expectedCents, -1);
    if (expectedCents === 0) expect(found.share).toBeGreaterThan(share);
    else expect(found.share).toBeLessThan(share);
  });

  it('sees a partial cancelled midway through a crossfade', () => {
    // The other output's second partial is in opposite phase: half of each cancels it.
    const a = signal(0.2, note(55)).map((v) => 0.5 * v);
    const b = signal(0.2, (t) => note(55)(t) - 0.2 * Math.sin(2 * Math.PI * 110 * t)).map((v) => 0.5 * v);
    const mix = a.map((v, i) => v + b[i]!);
    const centre = Math.round(0.1 * rate);
    expect(worstInterference(mix, a, b, rate, 55, centre)).toBeLessThan(-20);
    expect(worstInterference(a, a, new Float32Array(a.length), rate, 55, centre)).toBeCloseTo(0, 3);
  });

  it('tells outputs in phase from unrelated ones', () => {
    const x = signal(0.5, note(41.25));
    const shifted = signal(0.5, (t) => Math.cos(2 * Math.PI * 41.25 * t));
    expect(coherence(x, x, 0, x.length)).toBeCloseTo(1, 5);
    expect(Math.abs(coherence(x, shifted, 0, x.length))).toBeLessThan(0.05);
  });
});

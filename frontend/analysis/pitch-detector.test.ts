import { describe, expect, it } from 'vitest';
import { detectPitch, midiFromHz } from './pitch-detector';

const workerRate = 4000;
/** The worker's scratch: lags up to 109, about 37 Hz. */
const workerScratch = () => new Float32Array(Math.ceil(4000 / 37) + 1);

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32 - 0.5;
  };
}

/** A window of summed sines (amplitude, frequency, phase), mean removed as both callers do. */
function tone(length: number, rate: number, partials: [number, number, number][], noise = 0, seed = 1): Float32Array {
  const next = random(seed);
  const out = new Float32Array(length);
  for (let n = 0; n < length; n++) {
    let v = noise * next();
    for (const [amplitude, hz, phase] of partials) v += amplitude * Math.sin((2 * Math.PI * hz * n) / rate + phase);
    out[n] = v;
  }
  const mean = out.reduce((sum, v) => sum + v, 0) / length;
  return out.map((v) => v - mean);
}

const hzOf = (midi: number) => 440 * 2 ** ((midi - 69) / 12);

describe('midiFromHz', () => {
  it('puts A4 at 69 and the open E string at 28', () => {
    expect(midiFromHz(440)).toBe(69);
    expect(midiFromHz(440 * 2 ** (-41 / 12))).toBeCloseTo(28, 9);
    expect(midiFromHz(110 * 2 ** (0.3 / 12))).toBeCloseTo(45.3, 9);
  });
});

describe('detectPitch', () => {
  it('finds every bass note played with a weak fundamental in the worker windows', () => {
    const scratch = workerScratch();
    for (const length of [256, 272]) {
      for (let midi = 28; midi <= 64; midi++) {
        const f = hzOf(midi);
        const window = tone(length, workerRate, [
          [0.3, f, 0.4],
          [1, 2 * f, 1.1],
          [0.6, 3 * f, 2.3],
          [0.3, 4 * f, 0.2],
        ], 0.05, midi);
        const hz = detectPitch(window, workerRate, scratch);
        expect(hz, `MIDI ${midi} in ${length} samples`).not.toBeNull();
        expect(Math.round(midiFromHz(hz!)), `MIDI ${midi} in ${length} samples`).toBe(midi);
      }
    }
  });

  it('finds a pure 110 Hz tone and the open E string closely', () => {
    const scratch = workerScratch();
    expect(Math.round(midiFromHz(detectPitch(tone(256, workerRate, [[1, 110, 0]]), workerRate, scratch)!))).toBe(45);
    const e1 = detectPitch(tone(272, workerRate, [[1, 41.2034, 0.7]]), workerRate, scratch)!;
    expect(Math.abs(1200 * Math.log2(e1 / 41.2034))).toBeLessThan(15);
  });

  it.each([
    ['silence', new Float32Array(256)],
    ['white noise', tone(256, workerRate, [], 1, 7)],
    ['a tone drowned in noise', tone(256, workerRate, [[1, 100, 0]], 2.5, 3)],
  ])('gives none for %s', (_, window) => {
    const scratch = workerScratch();
    expect(detectPitch(window, workerRate, scratch)).toBeNull();
  });

  it('refuses a clear peak that stays below 0.68', () => {
    const scratch = workerScratch();
    const window = tone(256, workerRate, [[1, 100, 0]], 2.5, 3);
    detectPitch(window, workerRate, scratch);
    // The period still stands out (lag 40), it is just not trustworthy enough.
    const best = Math.max(...scratch.slice(11, 109));
    expect(best).toBeGreaterThan(0.25);
    expect(best).toBeLessThan(0.68);
  });

  it.each([
    // A subharmonic of strength e makes the window repeat exactly at two periods (lag 80) and only
    // to (1 - e^2) / (1 + e^2) at one period (lag 40).
    ['0.95 at one period, 1.0 at two: the shorter period wins', 0.16, 100],
    ['0.80 at one period, 1.0 at two: the longer period wins', 0.33, 50],
  ])('%s', (_, subharmonic, expectedHz) => {
    const scratch = workerScratch();
    const window = tone(256, workerRate, [[1, 100, 0.3], [subharmonic, 50, 1.3]]);
    const hz = detectPitch(window, workerRate, scratch)!;
    expect(hz).toBeCloseTo(expectedHz, 0);
  });

  it('cannot report a frequency above the rate over the shortest lag', () => {
    const scratch = workerScratch();
    const hz = detectPitch(tone(256, workerRate, [[1, 400, 0]]), workerRate, scratch);
    expect(hz === null || hz < workerRate / 11).toBe(true);
  });

  it('leaves the normalised correlation of every examined lag in the scratch', () => {
    const scratch = workerScratch().fill(-9);
    const window = tone(256, workerRate, [[1, 82.4, 0], [0.5, 164.8, 1]]);
    detectPitch(window, workerRate, scratch);
    for (let lag = 0; lag < 10; lag++) expect(scratch[lag]).toBe(-9);
    for (const lag of [10, 11, 48, 109]) {
      let r = 0;
      let m = 0;
      for (let n = 0; n + lag < window.length; n++) {
        r += window[n]! * window[n + lag]!;
        m += window[n]! ** 2 + window[n + lag]! ** 2;
      }
      expect(scratch[lag]).toBeCloseTo((2 * r) / m, 6);
    }
  });

  it('gives 0 for lags at or beyond the window length', () => {
    const scratch = new Float32Array(40).fill(-9);
    detectPitch(tone(30, workerRate, [[1, 200, 0]]), workerRate, scratch);
    expect([...scratch.slice(30)]).toEqual(new Array(10).fill(0));
  });

  it('works at rates below 350 Hz, starting at lag 1 instead of before the scratch', () => {
    const scratch = new Float32Array(20).fill(-9);
    const hz = detectPitch(tone(120, 300, [[1, 50, 0.2]]), 300, scratch);
    expect(hz).toBeCloseTo(50, 0);
    expect(scratch[0]).toBe(1);
  });

  it('gives none for a rate that is not a positive number', () => {
    const scratch = workerScratch();
    const window = tone(256, workerRate, [[1, 110, 0]]);
    for (const rate of [0, -4000, Number.NaN, Infinity]) expect(detectPitch(window, rate, scratch)).toBeNull();
  });
});

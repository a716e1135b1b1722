import { describe, expect, it } from 'vitest';
import { waveformBars, type WaveformBarsInput } from './waveform-bars';

const base = (peaks: number[], overrides: Partial<WaveformBarsInput> = {}): WaveformBarsInput => ({
  peaks,
  waveformDuration: 10,
  rangeStart: 0,
  rangeLength: 10,
  displayWidth: 20,
  pixelWidth: 40,
  pixelHeight: 43,
  pixelRatio: 2,
  ...overrides,
});

describe('waveformBars', () => {
  it('draws one bar per two display pixels with the square root of the slice peak', () => {
    const peaks = Array.from({ length: 100 }, (_, i) => (i === 55 ? 0.64 : 0.01));
    const bars = waveformBars(base(peaks));
    expect(bars).toHaveLength(10);
    expect(bars[5]).toEqual({ x: 20, width: 2, height: 0.8 * 40, y: (43 - 32) / 2 });
    expect(bars[4].height).toBeCloseTo(0.1 * 40, 12);
  });

  it('caps the count at 520 bars and keeps bars at least one pixel', () => {
    const bars = waveformBars(base(new Array(10).fill(0), { displayWidth: 4000, pixelWidth: 4000, pixelRatio: 1 }));
    expect(bars).toHaveLength(520);
    expect(bars.every((b) => b.height === 1 && b.width >= 1)).toBe(true);
  });

  it('draws no bars past the end of the data', () => {
    const bars = waveformBars(base([0.5, 0.5, 0.5, 0.5], { waveformDuration: 4, rangeStart: 2 }));
    expect(bars).toHaveLength(2);
    expect(bars.every((b) => Number.isFinite(b.height) && Number.isFinite(b.y))).toBe(true);
    expect(waveformBars(base([0.5], { waveformDuration: 4, rangeStart: 8 }))).toEqual([]);
  });

  it('skips quiet bass bars', () => {
    const bars = waveformBars(base([0.011, 0.5], { waveformDuration: 10, displayWidth: 4, pixelWidth: 4 , minPeak: 0.012 }));
    expect(bars).toHaveLength(1);
    expect(bars[0].x).toBe(2);
  });

  it.each([
    ['no peaks', base([])],
    ['no waveform duration', base([1], { waveformDuration: 0 })],
    ['no area', base([1], { pixelHeight: 0 })],
  ])('draws nothing with %s', (_, input) => {
    expect(waveformBars(input)).toEqual([]);
  });
});

import { describe, expect, it } from 'vitest';
import {
  beatLines,
  beatTime,
  gridBpm,
  gridFromTaps,
  isValidBeatGrid,
  nearestBeat,
  snapToBeat,
  type BeatGrid,
} from './beat-grid';

const grid = (anchorTime: number, beatSeconds: number): BeatGrid => ({ anchorTime, beatSeconds, beatsPerBar: 4 });

describe('gridFromTaps', () => {
  it.each([
    [[1.0, 1.5, 2.0, 2.5], 0.5, 1.0],
    [[0, 0.52, 0.98, 1.5], 0.496, 0.006],
    [[2.5, 1.0, 2.0, 1.5], 0.5, 1.0],
    [[1.0, 1.5, 2.0, 2.5, 9.0], 0.5, 1.0],
    [[0, 0.4, 0.9, 1.4], 0.47, 0], // the fitted beat 0 would lie before the track start
  ])('fits %j to beat %f anchored at %f', (taps, beatSeconds, anchorTime) => {
    const fitted = gridFromTaps(taps);
    expect(fitted).not.toBeNull();
    expect(fitted!.beatSeconds).toBeCloseTo(beatSeconds, 12);
    expect(fitted!.anchorTime).toBeCloseTo(anchorTime, 12);
    expect(fitted!.beatsPerBar).toBe(4);
  });

  it.each([
    ['300 BPM', [0, 0.2, 0.4, 0.6]],
    ['all at one time', [3, 3, 3, 3]],
    ['too few', [1, 1.5, 2]],
    ['too slow', [0, 2, 4, 6]],
    ['negative', [-0.5, 0, 0.5, 1]],
    ['not finite', [0, 0.5, NaN, 1.5]],
  ])('gives no grid for %s', (_, taps) => {
    expect(gridFromTaps(taps)).toBeNull();
  });
});

describe('grid maths', () => {
  const g = grid(1, 0.5);
  it('converts beats and times', () => {
    expect(gridBpm(g)).toBe(120);
    expect(beatTime(g, -2)).toBe(0);
    expect(nearestBeat(g, 1.25)).toBe(1); // a half rounds up
    expect(nearestBeat(g, 0.75)).toBe(0);
    expect(nearestBeat(g, 0.7)).toBe(-1);
    expect(snapToBeat(g, 0.1, 10)).toBe(0);
    expect(snapToBeat(grid(0.3, 0.5), 0.01, 10)).toBe(0); // beat -1 lies before 0
    expect(snapToBeat(g, 9.9, 9.6)).toBe(9.6);
  });

  it.each([
    [grid(0, 0.5), 10, true],
    [grid(10.002, 0.5), 10, true],
    [grid(10.01, 0.5), 10, false],
    [grid(0, 0.24), 10, false],
    [grid(0, 60 / 35), 10, true],
    [{ anchorTime: 0, beatSeconds: 0.5, beatsPerBar: 3 }, 10, false],
    [{ anchorTime: -0.1, beatSeconds: 0.5, beatsPerBar: 4 }, 10, false],
    [{ anchorTime: Infinity, beatSeconds: 0.5, beatsPerBar: 4 }, Infinity, false],
    [{ anchorTime: '0', beatSeconds: 0.5, beatsPerBar: 4 }, 10, false],
    [null, 10, false],
    [undefined, 10, false],
  ])('isValidBeatGrid(%j, %f) is %s', (value, duration, valid) => {
    expect(isValidBeatGrid(value, duration)).toBe(valid);
  });
});

describe('beatLines', () => {
  it('walks into negative beat numbers with bar starts by the mathematical remainder', () => {
    const lines = beatLines(grid(2.5, 0.5), 0, 4);
    expect(lines.map((l) => l.index)).toEqual([-5, -4, -3, -2, -1, 0, 1, 2, 3]);
    expect(lines.map((l) => l.time)).toEqual([0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4]);
    expect(lines.filter((l) => l.barStart).map((l) => l.time)).toEqual([0.5, 2.5]);
  });

  it('skips beats before the track start', () => {
    expect(beatLines(grid(0.3, 0.5), -2, 1).map((l) => l.index)).toEqual([0, 1]);
  });

  it('draws only bar lines above 160 beats and never more than 512 lines', () => {
    const exactly160 = beatLines(grid(0, 0.25), 0, 159 * 0.25);
    expect(exactly160).toHaveLength(160);
    const bars = beatLines(grid(0, 0.25), 0.1, 161 * 0.25 + 0.1); // beats 1 to 161
    expect(bars.every((l) => l.barStart)).toBe(true);
    expect(bars[0].index).toBe(4);
    expect(bars).toHaveLength(40);
    expect(beatLines(grid(0, 0.25), 0, 10_000)).toHaveLength(512);
  });

  it.each([
    [4, 4],
    [4, 3],
  ])('is empty for a window [%f, %f]', (from, to) => {
    expect(beatLines(grid(0, 0.5), from, to)).toEqual([]);
  });

  it('is empty when no beat falls in the window', () => {
    expect(beatLines(grid(0, 0.5), 0.1, 0.4)).toEqual([]);
  });
});

import { describe, expect, it } from 'vitest';
import type { BeatGrid } from './beat-grid';
import { isValidLoop, jumpLoop } from './loop';

describe('isValidLoop', () => {
  it.each([
    [{ start: 1, end: 1.1, enabled: true }, 10, true],
    [{ start: 9, end: 10, enabled: false }, 10, true],
    [{ start: 0, end: 0.099999999, enabled: true }, 10, true],
    [{ start: 0, end: 0.09, enabled: true }, 10, false],
    [{ start: -0.01, end: 1, enabled: true }, 10, false],
    [{ start: 9, end: 10.001, enabled: true }, 10, false],
    [{ start: 1, end: 2 }, 10, false],
    [{ start: 1, end: 2, enabled: 'true' }, 10, false],
    [{ start: '1', end: 2, enabled: true }, 10, false],
    [{ start: NaN, end: 2, enabled: true }, 10, false],
    [null, 10, false],
  ])('%j on a %f s track is %s', (value, duration, valid) => {
    expect(isValidLoop(value, duration)).toBe(valid);
  });
});

describe('jumpLoop', () => {
  const grid: BeatGrid = { anchorTime: 0.2, beatSeconds: 0.5, beatsPerBar: 4 };
  it.each([
    ['forward 4 beats at 120 BPM', { start: 10, end: 12 }, 1, 4, 60, null, 120, 12, 14],
    ['stopped by the track end', { start: 10, end: 12 }, 1, 4, 13, null, 120, 11, 13],
    ['backward past the start', { start: 1, end: 3 }, -1, 4, 60, null, 120, 0, 2],
    ['at 60 BPM', { start: 10, end: 12 }, -1, 2, 60, null, 60, 8, 10],
    ['tempo 0 counts as 120', { start: 10, end: 12 }, 1, 4, 60, null, 0, 12, 14],
    ['NaN tempo counts as 120', { start: 10, end: 12 }, 1, 4, 60, null, NaN, 12, 14],
    ['infinite tempo counts as 120', { start: 10, end: 12 }, 1, 4, 60, null, Infinity, 12, 14],
    ['negative tempo counts as 120', { start: 10, end: 12 }, 1, 4, 60, null, -90, 12, 14],
    ['onto the grid', { start: 10.1, end: 12.1 }, 1, 1, 60, grid, 120, 10.7, 12.7],
    ['a loop longer than the track', { start: 0, end: 20 }, 1, 4, 13, null, 120, 0, 13],
  ] as const)('%s', (_, loop, direction, beats, duration, g, bpm, start, end) => {
    const moved = jumpLoop(loop, direction, beats, duration, g, bpm);
    expect(moved.start).toBeCloseTo(start, 12);
    expect(moved.end).toBeCloseTo(end, 12);
  });
});

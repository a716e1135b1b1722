import { describe, expect, it } from 'vitest';
import { formatClock, scaleLabel } from './format-clock';

describe('formatClock', () => {
  it.each([
    [0, '0:00'],
    [0.999, '0:00'],
    [75.9, '1:15'],
    [720, '12:00'],
    [3600, '60:00'],
    [-3, '0:00'],
    [NaN, '0:00'],
  ])('%f s reads %s', (seconds, text) => {
    expect(formatClock(seconds)).toBe(text);
  });
});

describe('scaleLabel', () => {
  it.each([
    [2, 8, '0:02.00'],
    [61.5, 8, '1:01.50'],
    [0.25, 1, '0:00.250'],
    [5, 5, '0:05.00'],
    [59.996, 8, '1:00.00'],
    [75.9, 12, '1:15.9'],
    [7.5, 30, '0:07.5'],
    [22.5, 30, '0:22.5'],
    [15, 30, '0:15'],
    [59.97, 30, '1:00'],
    [45.625, 182.5, '0:45.6'],
    [720, 720, '12:00'],
  ])('%f s in a %f s window reads %s', (time, span, text) => {
    expect(scaleLabel(time, span)).toBe(text);
  });
});

import { describe, expect, it } from 'vitest';
import { addTakeTo, emptyTakes, loopWrapped, takeResult, type Take, type TakeList } from './take-lane';

const take = (time: number | undefined): Take => ({ time, midi: 40, cents: 0, expected: 40 });
const times = (list: TakeList) => list.takes.map((t) => t.time);
const play = (at: number[], keep = false, loop = null as { start: number; end: number; enabled: boolean } | null) =>
  at.reduce((list, t) => addTakeTo(list, take(t), keep, loop), emptyTakes());

describe('addTakeTo', () => {
  it('replaces a take played again within 0.09 s and adds one further away', () => {
    expect(times(play([1, 1.05]))).toEqual([1.05]);
    expect(times(play([1, 1.09]))).toEqual([1, 1.09]);
  });

  it('ignores a take without a time', () => {
    const list = play([1]);
    expect(addTakeTo(list, take(undefined), false, null)).toBe(list);
  });

  it('clears after a jump back outside a loop', () => {
    expect(times(play([5, 6, 5.8]))).toEqual([5, 6, 5.8]);
    expect(times(play([5, 6, 5.5]))).toEqual([5.5]);
  });

  const loop = { start: 10, end: 12, enabled: true };
  it('clears when an enabled loop wraps and keeps only takes inside the loop otherwise', () => {
    expect(times(play([9, 10.5, 11.9, 10.1], false, loop))).toEqual([10.1]);
    expect(times(play([9, 9.96, 10.5], false, loop))).toEqual([9.96, 10.5]);
  });

  it('keeps up to 320 takes across passes with the error history on', () => {
    const starts = Array.from({ length: 400 }, (_, i) => 10 + (i % 20) * 0.1);
    const list = play(starts, true, loop);
    expect(list.takes).toHaveLength(320);
    expect(list.takes[319].time).toBe(starts[399]);
  });
});

describe('loopWrapped', () => {
  const loop = { start: 10, end: 12, enabled: true };
  it.each([
    [12, 10, true],
    [11.9, 11.8, false],
    [12, 13, false],
    [12, 9.9, false],
  ])('from %f to %f is %s', (previous, t, wrapped) => {
    expect(loopWrapped(loop, previous, t)).toBe(wrapped);
  });

  it('needs an enabled loop', () => {
    expect(loopWrapped({ ...loop, enabled: false }, 12, 10)).toBe(false);
    expect(loopWrapped(null, 12, 10)).toBe(false);
  });
});

describe('takeResult', () => {
  it.each([
    [{ midi: 40, cents: 3, expected: 40 }, 'match'],
    [{ midi: 41, cents: 3, expected: 40 }, 'miss'],
    [{ midi: 40, cents: 3 }, 'unscored'],
  ])('%j is %s', (t, result) => {
    expect(takeResult(t)).toBe(result);
  });
});

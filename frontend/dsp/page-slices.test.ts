import { describe, expect, it } from 'vitest';
import { inSlices, sliceMs } from './page-slices';

describe('inSlices', () => {
  it.each([
    { count: 10, unit: 3, runs: [[0, 3], [3, 6], [6, 9], [9, 10]] },
    { count: 4, unit: 8, runs: [[0, 4]] },
    { count: 0, unit: 8, runs: [] },
  ])('covers [0, $count) in runs of $unit', async ({ count, unit, runs }) => {
    const seen: number[][] = [];
    await inSlices(count, unit, (from, to) => seen.push([from, to]));
    expect(seen).toEqual(runs);
  });

  it('gives the page a turn once a slice has run its time, and only then', async () => {
    let clock = 0;
    const order: string[] = [];
    let turns = 0;
    const ticking = setInterval(() => turns++, 0);
    const done = inSlices(
      6,
      1,
      (from) => {
        order.push(`run ${from} after ${turns} turns`);
        // Every run takes half a slice: two runs fill one.
        clock += sliceMs / 2;
      },
      () => clock,
    );
    expect(order).toEqual(['run 0 after 0 turns', 'run 1 after 0 turns']);
    await done;
    clearInterval(ticking);
    expect(order).toHaveLength(6);
    expect(order[2]).not.toBe('run 2 after 0 turns');
  });
});

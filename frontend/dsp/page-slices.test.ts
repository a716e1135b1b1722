import { describe, expect, it } from 'vitest';
import { inSlices, nextPaintedTurn, paintWaitMs, sliceMs } from './page-slices';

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

describe('nextPaintedTurn', () => {
  /** Frames and timers fired by hand; resolves to what the turn waited for. */
  function pageByHand() {
    const frames: Array<() => void> = [];
    const timers: Array<{ callback: () => void; ms: number }> = [];
    let resolved = false;
    const turn = nextPaintedTurn(
      (callback) => frames.push(callback),
      (callback, ms) => timers.push({ callback, ms }),
    ).then(() => (resolved = true));
    const fire = (ms: number) => timers.filter((timer) => timer.ms === ms).forEach((timer) => timer.callback());
    return { frames, timers, fire, turn, isResolved: async () => (await Promise.resolve(), resolved) };
  }

  it('resolves in a task asked for after the next frame is drawn, once', async () => {
    const page = pageByHand();
    expect(page.timers.map((timer) => timer.ms)).toEqual([paintWaitMs]);
    page.frames[0]!();
    // The frame only asks for a task, run once the frame is drawn; that task asks for the one that
    // resolves, so timers that fell due while the frame was drawn come first.
    expect(page.timers.map((timer) => timer.ms)).toEqual([paintWaitMs, 0]);
    page.fire(paintWaitMs);
    expect(page.timers).toHaveLength(2);
    page.timers[1]!.callback();
    expect(await page.isResolved()).toBe(false);
    expect(page.timers.map((timer) => timer.ms)).toEqual([paintWaitMs, 0, 0]);
    page.timers[2]!.callback();
    await page.turn;
  });

  it('resolves without a frame once the wait is over, as on a page that is not shown', async () => {
    const page = pageByHand();
    page.fire(paintWaitMs);
    page.timers[1]!.callback();
    page.timers[2]!.callback();
    await page.turn;
    page.frames[0]!();
    expect(page.timers).toHaveLength(3);
  });
});

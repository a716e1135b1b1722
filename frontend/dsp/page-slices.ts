// Long loops of the page's one thread cut into slices: between two slices the page paints, runs its
// timers and answers the user, so a flow over a whole song never freezes the progress bar or Cancel.

/** Longest a slice runs before it gives the page a turn: well under the 100 ms a user notices. */
export const sliceMs = 20;

/** Resolves in a later task of the page, after what was already queued there had its turn. */
export function nextTurn(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Longest a turn after the next paint waits for it: a page that is not shown paints no frames. */
export const paintWaitMs = 100;

/**
 * Resolves in a task after the page's next frame has been drawn (or after `paintWaitMs` without
 * one): the rendering of what came before, and the timers and input due meanwhile, all have had
 * their turn by then. The task that resolves is asked for only once the frame is drawn: one asked
 * for before the drawing would come ahead of every timer that fell due during it. Uses the page's
 * frames and timers unless given.
 */
export function nextPaintedTurn(
  requestFrame: (callback: () => void) => unknown = (callback) => requestAnimationFrame(callback),
  setTimer: (callback: () => void, ms: number) => unknown = (callback, ms) => setTimeout(callback, ms),
): Promise<void> {
  return new Promise((resolve) => {
    let waiting = true;
    const go = () => {
      if (!waiting) return;
      waiting = false;
      // Runs once the frame is drawn; the turn it asks for comes after what fell due meanwhile.
      setTimer(() => setTimer(resolve, 0), 0);
    };
    requestFrame(go);
    setTimer(go, paintWaitMs);
  });
}

/**
 * Runs `step(from, to)` over [0, `count`) in runs of `unit` items, giving the page a turn whenever
 * a slice has taken `sliceMs`. The clock is the page's monotonic one unless given.
 */
export async function inSlices(
  count: number,
  unit: number,
  step: (from: number, to: number) => void,
  now: () => number = () => performance.now(),
): Promise<void> {
  let sliceStart = now();
  for (let from = 0; from < count; from += unit) {
    step(from, Math.min(count, from + unit));
    if (from + unit < count && now() - sliceStart >= sliceMs) {
      await nextTurn();
      sliceStart = now();
    }
  }
}

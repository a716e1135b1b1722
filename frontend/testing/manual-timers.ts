// Timers a test fires by hand. A zero delay is a turn of the page's loop that lets started work
// run, not a timer anyone waits on: it runs on its own, as it does in the page.

export class ManualTimers {
  /** The delays of the timers set, in order. */
  readonly delays: number[] = [];
  private readonly callbacks: Array<(() => void) | undefined> = [];

  readonly setTimer = (callback: () => void, ms: number): number => {
    if (ms === 0) return setTimeout(callback, 0) as unknown as number;
    this.delays.push(ms);
    return this.callbacks.push(callback);
  };

  readonly clearTimer = (id: number): void => {
    if (id > 0 && id <= this.callbacks.length) this.callbacks[id - 1] = undefined;
  };

  /** Fires every timer set and not cleared, each once. */
  fire(): number {
    let fired = 0;
    this.callbacks.forEach((callback, index) => {
      if (!callback) return;
      this.callbacks[index] = undefined;
      callback();
      fired++;
    });
    return fired;
  }

  /** Fires the `n`-th timer set (from 1), unless it was cleared or has fired. */
  fireTimer(n: number): boolean {
    const callback = this.callbacks[n - 1];
    this.callbacks[n - 1] = undefined;
    callback?.();
    return callback !== undefined;
  }
}

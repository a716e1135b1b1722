// Timers as the page's modules take them: injected, so that tests run time by hand, with the
// page's own timers as the default.

export type SetTimer = (callback: () => void, ms: number) => unknown;
export type ClearTimer = (handle: unknown) => void;

export interface TimerOptions {
  setTimer?: SetTimer;
  clearTimer?: ClearTimer;
}

/** The given timer functions, each falling back to the page's own. */
export function timerOf(options: TimerOptions): Required<TimerOptions> {
  return {
    setTimer: options.setTimer ?? ((callback, ms) => setTimeout(callback, ms)),
    clearTimer: options.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)),
  };
}

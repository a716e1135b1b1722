// The event listeners of the timeline's parts, kept so that one dispose removes them all.

export interface Listeners {
  listen(target: EventTarget, type: string, handler: (event: never) => void, options?: AddEventListenerOptions): void;
  /** Runs `cleanup` at dispose, after the removals of the listeners added before it. */
  onDispose(cleanup: () => void): void;
  dispose(): void;
}

export function createListeners(): Listeners {
  const cleanups: (() => void)[] = [];
  return {
    listen(target, type, handler, options) {
      target.addEventListener(type, handler as EventListener, options);
      cleanups.push(() => target.removeEventListener(type, handler as EventListener, options));
    },
    onDispose(cleanup) {
      cleanups.push(cleanup);
    },
    dispose() {
      for (const cleanup of cleanups.splice(0)) cleanup();
    },
  };
}

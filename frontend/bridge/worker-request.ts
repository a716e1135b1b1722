// One request to a worker and the wait for its answer, as both worker clients make them: requests
// carry a number, and a reply is told apart by that number. A worker error, or a message that
// cannot be read (it carries no number to tell whose it was), ends every wait in progress.
import type { ClearTimer, SetTimer } from './timer';

export type WorkerEventName = 'message' | 'error' | 'messageerror';

/** What a client needs of its worker (a real Worker, or a fake in tests). */
export interface WorkerPort<Request> {
  postMessage(message: Request, transfer: Transferable[]): void;
  addEventListener(type: WorkerEventName, listener: (event: Event) => void): void;
  removeEventListener(type: WorkerEventName, listener: (event: Event) => void): void;
}

export interface ReplyTimeout {
  ms: number;
  setTimer: SetTimer;
  clearTimer: ClearTimer;
}

/**
 * Posts `request` (moving `transfer`) and resolves with the first reply whose `id` is the
 * request's, or with nothing when the worker reports an error or an unreadable message, when the
 * post throws, or when `timeout` runs out first. Never rejects; the request's listeners and timer
 * are gone once it settles.
 */
export function requestReply<Request extends { id: number }, Reply extends { id: number }>(
  port: WorkerPort<Request>,
  request: Request,
  transfer: Transferable[],
  timeout?: ReplyTimeout,
): Promise<Reply | undefined> {
  return new Promise((resolve) => {
    let timer: unknown;
    const settle = (reply: Reply | undefined) => {
      port.removeEventListener('message', onMessage);
      port.removeEventListener('error', onFailure);
      port.removeEventListener('messageerror', onFailure);
      timeout?.clearTimer(timer);
      resolve(reply);
    };
    const onMessage = (event: Event) => {
      const reply = (event as MessageEvent<unknown>).data;
      if (typeof reply === 'object' && reply !== null && (reply as { id?: unknown }).id === request.id) settle(reply as Reply);
    };
    const onFailure = () => settle(undefined);
    port.addEventListener('message', onMessage);
    port.addEventListener('error', onFailure);
    port.addEventListener('messageerror', onFailure);
    if (timeout) timer = timeout.setTimer(() => settle(undefined), timeout.ms);
    try {
      port.postMessage(request, transfer);
    } catch {
      settle(undefined);
    }
  });
}

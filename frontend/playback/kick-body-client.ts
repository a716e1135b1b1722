// The page's side of the kick-body worker. A request never rejects: without an answer the player
// simply plays that block without the kick body.

import type { KickBodyReply, KickBodyRequest } from './kick-body-messages';

/** What the client needs of a worker (a real Worker, or a fake in tests). */
export interface KickBodyPort {
  postMessage(message: KickBodyRequest, transfer: Transferable[]): void;
  addEventListener(type: 'message' | 'error' | 'messageerror', listener: (event: Event) => void): void;
  removeEventListener(type: 'message' | 'error' | 'messageerror', listener: (event: Event) => void): void;
}

export interface KickBodyClientOptions {
  /** Builds an audio buffer from channels at a rate (the audio context's createBuffer and a copy). */
  makeBuffer: (channels: Float32Array[], rate: number) => AudioBuffer;
  /**
   * How long to wait for an answer. Block reads are serialised and the player asks for a block
   * 2 s before it is heard, so a hung worker must not hold a read for longer than a fraction of that.
   */
  timeoutMs?: number;
  setTimer?: (callback: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export interface KickBodyClient {
  requestKickBody(buffer: AudioBuffer): Promise<AudioBuffer | undefined>;
  /** Stops listening to the worker; later requests resolve nothing. Idempotent. */
  dispose(): void;
}

export const kickBodyTimeoutMs = 1000;

export function createKickBodyClient(worker: KickBodyPort, options: KickBodyClientOptions): KickBodyClient {
  const timeoutMs = options.timeoutMs ?? kickBodyTimeoutMs;
  const setTimer = options.setTimer ?? ((callback, ms) => setTimeout(callback, ms));
  const clearTimer = options.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  // A worker that failed to load or crashed stays unusable for the page's life.
  let failed = false;
  let disposed = false;
  let nextId = 1;
  const onWorkerError = () => {
    failed = true;
  };
  worker.addEventListener('error', onWorkerError);

  function requestKickBody(buffer: AudioBuffer): Promise<AudioBuffer | undefined> {
    if (failed || disposed) return Promise.resolve(undefined);
    const id = nextId++;
    const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice());
    const rate = buffer.sampleRate;
    return new Promise((resolve) => {
      let timer: unknown;
      const settle = (result: AudioBuffer | undefined) => {
        worker.removeEventListener('message', onMessage);
        worker.removeEventListener('error', onFailure);
        worker.removeEventListener('messageerror', onFailure);
        clearTimer(timer);
        resolve(result);
      };
      const onMessage = (event: Event) => {
        const reply = (event as MessageEvent<KickBodyReply>).data;
        if (reply?.id !== id) return;
        const out = reply.channels;
        settle(out && out.length > 0 ? options.makeBuffer(out, rate) : undefined);
      };
      // A reply that cannot be deserialised carries no id; every waiting request gives up on it.
      const onFailure = () => settle(undefined);
      worker.addEventListener('message', onMessage);
      worker.addEventListener('error', onFailure);
      worker.addEventListener('messageerror', onFailure);
      timer = setTimer(() => settle(undefined), timeoutMs);
      try {
        worker.postMessage({ id, job: { channels, rate } }, channels.map((c) => c.buffer));
      } catch {
        settle(undefined);
      }
    });
  }

  return {
    requestKickBody,
    dispose() {
      if (disposed) return;
      disposed = true;
      worker.removeEventListener('error', onWorkerError);
    },
  };
}

// The page's side of the kick-body worker. A request never rejects: without an answer the player
// simply plays that block without the kick body.

import { timerOf, type TimerOptions } from '../bridge/timer';
import { requestReply, type WorkerPort } from '../bridge/worker-request';
import type { KickBodyReply, KickBodyRequest } from './kick-body-messages';

export type KickBodyPort = WorkerPort<KickBodyRequest>;

export interface KickBodyClientOptions extends TimerOptions {
  /** Builds an audio buffer from channels at a rate (the audio context's createBuffer and a copy). */
  makeBuffer: (channels: Float32Array[], rate: number) => AudioBuffer;
  /**
   * How long to wait for an answer. Block reads are serialised and the player asks for a block
   * 2 s before it is heard, so a hung worker must not hold a read for longer than a fraction of that.
   */
  timeoutMs?: number;
}

export interface KickBodyClient {
  requestKickBody(buffer: AudioBuffer): Promise<AudioBuffer | undefined>;
  /** Stops listening to the worker; later requests resolve nothing. Idempotent. */
  dispose(): void;
}

export const kickBodyTimeoutMs = 1000;

/** Buffers made on `context` from the worker's channels: `makeBuffer` as the page gives it. */
export function contextBuffers(context: BaseAudioContext): (channels: Float32Array[], rate: number) => AudioBuffer {
  return (channels, rate) => {
    const buffer = context.createBuffer(channels.length, channels[0]!.length, rate);
    channels.forEach((channel, c) => buffer.copyToChannel(channel as Float32Array<ArrayBuffer>, c));
    return buffer;
  };
}

export function createKickBodyClient(worker: KickBodyPort, options: KickBodyClientOptions): KickBodyClient {
  const timeoutMs = options.timeoutMs ?? kickBodyTimeoutMs;
  const timeout = { ms: timeoutMs, ...timerOf(options) };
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
    const request: KickBodyRequest = { id, job: { channels, rate } };
    const transfer = channels.map((c) => c.buffer);
    return requestReply<KickBodyRequest, KickBodyReply>(worker, request, transfer, timeout).then((reply) => {
      const out = reply?.channels;
      if (!out || out.length === 0) return undefined;
      // A buffer the context refuses (empty channels) is no reason to break the promise of no rejection.
      try {
        return options.makeBuffer(out, rate);
      } catch {
        return undefined;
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

// The page side of a native separation job: opens the job, uploads the song in chunks, runs the
// separation with a progress channel, reads the four planes back and always releases the job,
// all as one call with a single progress scale from 0 to 100 that an AbortSignal can stop.

import type { Channel } from '../bridge/channel';
import { freshPageMemory, type FreshMemory } from '../dsp/off-thread-bytes';
import { prefaultInSlices } from '../dsp/prefault';
import type { Invoke } from '../bridge/invoke';

/** Frames per `dsp_upload` chunk and per `dsp_read` call. */
export const separationChunkFrames = 32_768;
/** The rate at which a song is decoded for separation. */
export const separationSampleRate = 44_100;
/** The lowest bass frequency handed to the separator when the caller names none. */
export const defaultMinFreqHz = 35;

export type SeparationMode = 'dsp' | 'ai';

export interface SeparationProgress {
  stage: 'dsp';
  /** 0 to 5 while uploading, 5 to 92 while separating, 92 to 100 while reading back. */
  percent: number;
}

export interface SeparationOptions {
  /** Which engine the caller chose; inside the desktop host it is always the native one. */
  mode?: SeparationMode;
  signal?: AbortSignal;
  minFreqHz?: number;
  onProgress?: (progress: SeparationProgress) => void;
  /**
   * Where plane `index` (bass, left and right without bass, kick) is read back: an array of
   * `frames` samples, or undefined for a new one. Asked while the host separates.
   */
  planeStorage?: (index: number, frames: number) => Float32Array<ArrayBuffer> | undefined;
  /**
   * Makes the room `planeStorage` gives ready, its memory already mapped, for planes of `frames`
   * samples; awaited while the host separates, before `planeStorage` is asked.
   */
  preparePlanes?: (frames: number) => Promise<void>;
}

export interface SeparationResult {
  bassMono: Float32Array;
  noBassLeft: Float32Array;
  noBassRight: Float32Array;
  kickMono: Float32Array;
  sampleRate: number;
  /** From the start of the call to the complete result, on the page's monotonic clock. */
  durationMs: number;
  engineUsed: 'dsp';
}

/** What a separation reads of an AudioBuffer (one or two channels). */
export type SeparationInput = Pick<AudioBuffer, 'length' | 'sampleRate' | 'numberOfChannels' | 'getChannelData'>;

/** The bridge and clock a separation runs on. */
export interface NativeSeparationHost {
  invoke: Invoke;
  /** Makes a channel for one command's messages (the bridge's `channel`). */
  channel<T>(onmessage: (message: T) => void): Channel<T>;
  /** Milliseconds on a monotonic clock; `performance.now` in the page. */
  now(): number;
  /** Zeroed memory already mapped, made off the page's thread (the page's bytes worker unless given). */
  fresh?: FreshMemory;
}

// Page-wide: ids are 1, 2, 3, ... and never repeat while the page is open, so a late reply of an
// older job can never be taken for the current one.
let separationJobCounter = 0;

/** The id the next separation will use. */
export function peekNextSeparationJobId(): number {
  return separationJobCounter + 1;
}

/**
 * The 4-byte little-endian job id, then the left samples, then the right samples. The id is
 * written through a DataView: stored as a float it would be converted, not copied. `reuse`, when
 * it has the right length, is filled instead of a new array.
 */
export function buildUploadChunk(
  id: number,
  left: Float32Array,
  right: Float32Array,
  reuse?: Float32Array<ArrayBuffer>,
): Float32Array<ArrayBuffer> {
  const n = left.length;
  const chunk = reuse?.length === 1 + 2 * n ? reuse : new Float32Array(1 + 2 * n);
  new DataView(chunk.buffer).setUint32(0, id, true);
  chunk.set(left, 1);
  chunk.set(right, 1 + n);
  return chunk;
}

function throwIfAborted(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw signal.reason;
}

/**
 * Separates `buffer` through the native job host. Rejects with the abort reason when the signal
 * aborts, with a native failure's own text as a bare string, or with an Error "Invalid DSP output".
 */
export async function runNativeSeparation(
  buffer: SeparationInput,
  options: SeparationOptions,
  host: NativeSeparationHost,
): Promise<SeparationResult> {
  const started = host.now();
  const minHz = options.minFreqHz ?? defaultMinFreqHz;
  const frames = buffer.length;
  const rate = buffer.sampleRate;
  const id = ++separationJobCounter;
  const { signal, onProgress } = options;
  const report = (percent: number) => onProgress?.({ stage: 'dsp', percent });

  throwIfAborted(signal);
  await host.invoke('dsp_begin', { id, frames, rate, minHz });

  // Sent at once on abort, without waiting for the call in flight: it stops a running separation.
  const release = () => host.invoke('dsp_cancel', { id }).then(
    () => undefined,
    () => undefined,
  );
  const onAbort = () => void release();
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(buffer.numberOfChannels - 1);
    // One array serves every full chunk: the bridge has taken a body's bytes by the time its reply
    // arrives, and fresh memory is dear (its first touch costs far more than the copy into it).
    let chunk: Float32Array<ArrayBuffer> | undefined;
    for (let start = 0; start < frames; start += separationChunkFrames) {
      throwIfAborted(signal);
      const end = Math.min(frames, start + separationChunkFrames);
      chunk = buildUploadChunk(id, left.subarray(start, end), right.subarray(start, end), chunk);
      await host.invoke('dsp_upload', chunk.buffer);
      report((5 * end) / frames);
    }

    const progress = host.channel<number>((p) => report(5 + 0.87 * p));
    const running = host.invoke('dsp_run', { id, progress });
    // The result arrays are made while the host separates, their memory mapped off the page's
    // thread where it can be: on these machines the first write to fresh memory costs about as much
    // as the whole read-back. A failed run is taken up below, once the planes are ready.
    running.catch(() => {});
    const fresh = host.fresh ?? freshPageMemory;
    await options.preparePlanes?.(frames);
    const planes: Float32Array<ArrayBuffer>[] = [];
    for (const index of [0, 1, 2, 3]) {
      const given = options.planeStorage?.(index, frames);
      if (given?.length !== frames) planes.push(new Float32Array(await fresh(4 * frames)));
      else planes.push(options.preparePlanes ? given : await prefaultInSlices(given));
    }
    await running;
    throwIfAborted(signal);

    for (let offset = 0; offset < frames; offset += separationChunkFrames) {
      throwIfAborted(signal);
      const n = Math.min(separationChunkFrames, frames - offset);
      // The block is the four planes' stretches one after another, so the bridge can copy a reply
      // of exactly 16 n bytes straight into them; any other reply comes as bytes of its own.
      const into = planes.map((plane) => plane.subarray(offset, offset + n));
      const reply = await host.invoke('dsp_read', { id, offset, frames: n }, { into });
      if (reply !== into) {
        if (!(reply instanceof ArrayBuffer) || reply.byteLength !== 16 * n) throw new Error('Invalid DSP output');
        planes.forEach((plane, i) => plane.set(new Float32Array(reply, 4 * n * i, n), offset));
      }
      report(92 + (8 * (offset + n)) / frames);
    }
    throwIfAborted(signal);
    return {
      bassMono: planes[0]!,
      noBassLeft: planes[1]!,
      noBassRight: planes[2]!,
      kickMono: planes[3]!,
      sampleRate: rate,
      durationMs: host.now() - started,
      engineUsed: 'dsp',
    };
  } catch (failure) {
    // Whatever failed after an abort failed because of it; the caller knows its own signal.
    throwIfAborted(signal);
    throw failure;
  } finally {
    // The native job and its planes are freed before the call settles, whatever happened.
    signal?.removeEventListener('abort', onAbort);
    await release();
  }
}

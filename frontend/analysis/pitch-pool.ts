// The frame-pitch search of a bass job spread over the transcription worker and its helpers by
// time ranges. Frames are independent, so the pieces put together are exactly the one-piece search.
import { measureFramePitches, type FramePitches, type PitchInput } from './analyse-bass';
import type {
  PitchHelperFailed,
  PitchHelperReady,
  PitchHelpersAttach,
  PitchHelperStart,
  PitchRangeReply,
  PitchRangeRequest,
} from './pitch-search-messages';
import type { PitchSearch } from './transcribe-job';

/** The transcription workers the page starts: one per core but one for the page, at most 4. */
export function transcriptionPoolSize(hardwareConcurrency: number | undefined): number {
  const cores = Number.isFinite(hardwareConcurrency) ? Math.floor(hardwareConcurrency as number) : 1;
  return Math.min(4, Math.max(1, cores - 1));
}

/** `frames` cut into `parts` consecutive [from, to) ranges whose lengths differ by at most one. */
export function splitFrames(frames: number, parts: number): Array<[number, number]> {
  const ranges: Array<[number, number]> = [];
  for (let p = 0; p < parts; p++) ranges.push([Math.floor((frames * p) / parts), Math.floor((frames * (p + 1)) / parts)]);
  return ranges;
}

/** What the pool needs of a helper's channel end (a MessagePort, or a fake in tests). */
export interface PitchHelperPort {
  postMessage(message: PitchRangeRequest): void;
  onmessage: ((event: MessageEvent<PitchRangeReply | PitchHelperReady>) => void) | null;
}

/** A pitch search that can be told that one of its helpers has failed. */
export type PitchPool = PitchSearch & {
  /**
   * The helper at `index` of the pool's ports is gone: the ranges it was asked for fail (and with
   * them their searches), and later searches go on without it.
   */
  helperFailed(index: number): void;
};

/**
 * A pitch search over this worker and the helpers that have said they are listening. A helper that
 * never starts is never waited for; a failed range fails the whole search.
 */
export function createPitchPool(ports: readonly PitchHelperPort[]): PitchPool {
  let ready: PitchHelperPort[] = [];
  const failed = new Set<PitchHelperPort>();
  const waiting = new Map<number, { port: PitchHelperPort; settle: (reply: PitchRangeReply) => void }>();
  let lastId = 0;
  for (const port of ports) {
    port.onmessage = (event) => {
      const message = event.data;
      if ('ready' in message) {
        if (!failed.has(port)) ready.push(port);
      } else {
        waiting.get(message.id)?.settle(message);
      }
    };
  }

  function askHelper(port: PitchHelperPort, input: PitchInput, from: number, to: number): Promise<FramePitches> {
    const id = ++lastId;
    return new Promise((resolve, reject) => {
      waiting.set(id, {
        port,
        settle: (reply) => {
          waiting.delete(id);
          if ('pitch' in reply && reply.pitch.length === to - from) resolve({ pitch: reply.pitch, confidence: reply.confidence });
          else reject(new Error('pitch range failed'));
        },
      });
      port.postMessage({ id, input, from, to });
    });
  }

  const search = async (input: PitchInput, othersWaiting = false): Promise<FramePitches> => {
    const frames = input.energy.length;
    const helpers = ready.slice();
    // With other requests waiting, this worker goes on with them and the helpers search it all.
    const searchesHere = !othersWaiting || helpers.length === 0;
    const ranges = splitFrames(frames, helpers.length + (searchesHere ? 1 : 0));
    const first = searchesHere ? 1 : 0;
    // Helpers start on their ranges first; this worker searches the first range meanwhile.
    const asked = helpers.map((port, i) => askHelper(port, input, ...ranges[first + i]!));
    const own = searchesHere ? [measureFramePitches(input, ...ranges[0]!)] : [];
    const pieces = [...own, ...(await Promise.all(asked))];
    const pitch = new Int16Array(frames);
    const confidence = new Float32Array(frames);
    pieces.forEach((piece, i) => {
      pitch.set(piece.pitch, ranges[i]![0]);
      confidence.set(piece.confidence, ranges[i]![0]);
    });
    return { pitch, confidence };
  };

  const helperFailed = (index: number): void => {
    const port = ports[index];
    if (port === undefined || failed.has(port)) return;
    failed.add(port);
    port.onmessage = null;
    ready = ready.filter((p) => p !== port);
    for (const [id, entry] of [...waiting]) if (entry.port === port) entry.settle({ id });
  };

  return Object.assign(search, { helperFailed });
}

/** A helper's answer to one range request: the range's pitches, or the id alone on any failure. */
export function answerPitchRange(message: unknown): { reply: PitchRangeReply; transfer: ArrayBuffer[] } {
  const request = message as Partial<PitchRangeRequest> | null;
  const id = typeof request?.id === 'number' ? request.id : 0;
  try {
    const { input, from, to } = request as PitchRangeRequest;
    if (!Number.isInteger(from) || !Number.isInteger(to) || from < 0 || to < from || to > input.energy.length) {
      throw new Error('bad range');
    }
    const { pitch, confidence } = measureFramePitches(input, from, to);
    return { reply: { id, pitch, confidence }, transfer: [pitch.buffer as ArrayBuffer, confidence.buffer as ArrayBuffer] };
  } catch {
    return { reply: { id }, transfer: [] };
  }
}

/** What the pool's start needs of a worker (a Worker, or a fake in tests). */
export interface PoolWorker {
  postMessage(message: unknown, transfer: Transferable[]): void;
}

/** What the pool's start needs of a helper: a worker whose failure it hears of and that it can stop. */
export interface PoolHelper extends PoolWorker {
  addEventListener(type: 'error', listener: () => void): void;
  terminate(): void;
}

/**
 * Starts the transcription worker and `size` - 1 pitch-search helpers, each tied to it by a message
 * channel, and returns the transcription worker: the pool's only face to the page. A helper that
 * fails (a script error, no memory) is stopped and the transcription worker told, so the search
 * waiting for it fails and later ones go on without it.
 */
export function startTranscriptionPool<W extends PoolWorker>(size: number, startWorker: () => W, startHelper: () => PoolHelper): W {
  const worker = startWorker();
  const pitchPorts: MessagePort[] = [];
  for (let i = 1; i < size; i++) {
    const channel = new MessageChannel();
    const helper = startHelper();
    const index = pitchPorts.length;
    helper.addEventListener('error', () => {
      helper.terminate();
      worker.postMessage({ pitchHelperFailed: index } satisfies PitchHelperFailed, []);
    });
    helper.postMessage({ pitchPort: channel.port1 } satisfies PitchHelperStart, [channel.port1]);
    pitchPorts.push(channel.port2);
  }
  if (pitchPorts.length > 0) worker.postMessage({ pitchPorts } satisfies PitchHelpersAttach, pitchPorts);
  return worker;
}

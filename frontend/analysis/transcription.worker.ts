// The transcription worker: answers every request in arrival order, with the pitch search of bass
// jobs spread over the helpers the page attaches and later requests going on meanwhile.
import { createPitchPool, type PitchPool } from './pitch-pool';
import type { PitchHelperFailed, PitchHelpersAttach } from './pitch-search-messages';
import { createTranscriptionQueue } from './transcription-queue';
import type { TranscribeReply } from './transcribe-messages';

/** The part of a dedicated worker's global scope this worker uses. */
interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: TranscribeReply, transfer: Transferable[]): void;
}

function isAttach(message: unknown): message is PitchHelpersAttach {
  return typeof message === 'object' && message !== null && Array.isArray((message as PitchHelpersAttach).pitchPorts);
}

function isHelperFailed(message: unknown): message is PitchHelperFailed {
  return typeof message === 'object' && message !== null && typeof (message as PitchHelperFailed).pitchHelperFailed === 'number';
}

const scope = self as unknown as WorkerScope;
let pool: PitchPool = createPitchPool([]);
const queue = createTranscriptionQueue((reply, transfer) => scope.postMessage(reply, transfer), pool);
scope.onmessage = (event) => {
  const message: unknown = event.data;
  if (isAttach(message)) {
    pool = createPitchPool(message.pitchPorts);
    queue.useSearch(pool);
  } else if (isHelperFailed(message)) {
    pool.helperFailed(message.pitchHelperFailed);
  } else {
    queue.take(message);
  }
};

// The transcription worker: answers every request in arrival order, with the pitch search of bass
// jobs spread over the helpers the page attaches and later requests going on meanwhile.
import { createPitchPool } from './pitch-pool';
import type { PitchHelpersAttach } from './pitch-search-messages';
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

const scope = self as unknown as WorkerScope;
const queue = createTranscriptionQueue((reply, transfer) => scope.postMessage(reply, transfer), createPitchPool([]));
scope.onmessage = (event) => {
  const message: unknown = event.data;
  if (isAttach(message)) queue.useSearch(createPitchPool(message.pitchPorts));
  else queue.take(message);
};

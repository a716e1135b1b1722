// The transcription worker: answers every request in arrival order, one at a time, with the pitch
// search of bass jobs spread over the helpers the page attaches.
import { createPitchPool } from './pitch-pool';
import type { PitchHelpersAttach } from './pitch-search-messages';
import { handleTranscribeRequestWith, type PitchSearch } from './transcribe-job';
import type { TranscribeReply } from './transcribe-messages';
import { releaseArrays } from '../dsp/release-memory';

/** The part of a dedicated worker's global scope this worker uses. */
interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: TranscribeReply, transfer: Transferable[]): void;
}

function isAttach(message: unknown): message is PitchHelpersAttach {
  return typeof message === 'object' && message !== null && Array.isArray((message as PitchHelpersAttach).pitchPorts);
}

function requestId(message: unknown): number {
  const id = (message as { id?: unknown } | null)?.id;
  return typeof id === 'number' ? id : 0;
}

/** The samples a request moved here, freed once answered: an idle worker may not collect for long. */
function releaseJobAudio(message: unknown): void {
  const job = (message as { job?: { channels?: unknown; kickChannels?: unknown } } | null)?.job;
  for (const list of [job?.channels, job?.kickChannels]) {
    if (Array.isArray(list)) releaseArrays(...list.filter((array) => array instanceof Float32Array));
  }
}

const scope = self as unknown as WorkerScope;
let search: PitchSearch = createPitchPool([]);
// A job now waits for its helpers, so later requests queue behind it to keep the arrival order.
let queue: Promise<void> = Promise.resolve();
scope.onmessage = (event) => {
  const message: unknown = event.data;
  if (isAttach(message)) {
    search = createPitchPool(message.pitchPorts);
    return;
  }
  queue = queue
    .then(async () => {
      const { reply, transfer } = await handleTranscribeRequestWith(message, search);
      scope.postMessage(reply, transfer);
      releaseJobAudio(message);
    })
    // A reply that cannot be posted must still end the client's wait, and keep the queue going.
    .catch(() => scope.postMessage({ id: requestId(message) }, []));
};

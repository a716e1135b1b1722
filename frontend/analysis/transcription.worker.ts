// The transcription worker: answers every request in arrival order, one at a time.
import { handleTranscribeRequest } from './transcribe-job';
import type { TranscribeReply } from './transcribe-messages';

/** The part of a dedicated worker's global scope this worker uses. */
interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: TranscribeReply, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (event) => {
  const { reply, transfer } = handleTranscribeRequest(event.data);
  scope.postMessage(reply, transfer);
};

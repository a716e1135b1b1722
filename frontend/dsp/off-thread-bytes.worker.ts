// The page's bytes worker: fresh memory made off the page's thread.
import { answerBytesRequest, type BytesRequest } from './off-thread-bytes-messages';

interface WorkerScope {
  onmessage: ((event: MessageEvent<BytesRequest>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (event) => {
  const { reply, transfer } = answerBytesRequest(event.data);
  scope.postMessage(reply, transfer);
};

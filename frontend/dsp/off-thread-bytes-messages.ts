// What the page asks of its bytes worker, and how the worker answers: fresh memory, mapped there,
// since the first write to each 4 KiB of fresh memory costs the thread that makes it a page fault.
import { prefault } from './prefault';

export interface BytesRequest {
  id: number;
  byteLength: number;
}

/** The fresh memory asked for; a request that failed answers with its id alone. */
export interface BytesReply {
  id: number;
  buffer?: ArrayBuffer;
}

/** The worker's answer to `request` and what it moves to the page. Never throws. */
export function answerBytesRequest(request: BytesRequest): { reply: BytesReply; transfer: Transferable[] } {
  const { id } = request;
  try {
    // Mapped here, so the page's first writes into it cost nothing.
    const { buffer } = prefault(new Uint8Array(request.byteLength));
    return { reply: { id, buffer }, transfer: [buffer] };
  } catch {
    return { reply: { id }, transfer: [] };
  }
}

// What the page asks of its bytes worker, and how the worker answers: fresh memory, mapped there,
// since the first write to each 4 KiB of fresh memory costs the thread that makes it a page fault.

export interface BytesRequest {
  id: number;
  byteLength: number;
}

/** The fresh memory asked for; a request that failed answers with its id alone. */
export interface BytesReply {
  id: number;
  buffer?: ArrayBuffer;
}

const pageBytes = 4096;

/** The worker's answer to `request` and what it moves to the page. Never throws. */
export function answerBytesRequest(request: BytesRequest): { reply: BytesReply; transfer: Transferable[] } {
  const { id } = request;
  try {
    const buffer = new ArrayBuffer(request.byteLength);
    // One write a memory page: the pages are mapped here, so the page's first writes cost nothing.
    const bytes = new Uint8Array(buffer);
    for (let i = 0; i < bytes.length; i += pageBytes) bytes[i] = 0;
    return { reply: { id, buffer }, transfer: [buffer] };
  } catch {
    return { reply: { id }, transfer: [] };
  }
}

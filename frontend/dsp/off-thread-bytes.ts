// Fresh memory made off the page's one thread. On a loaded machine the first write to each 4 KiB
// of fresh memory costs a page fault, about a millisecond a megabyte and more: for the hundreds of
// megabytes of a separation that is seconds in which the page cannot paint or answer. A worker
// maps the memory; its buffers move to the page without a copy, and the page's writes into them
// cost no more than the copying itself.
import { requestReply, type WorkerPort } from '../bridge/worker-request';
import type { BytesReply, BytesRequest } from './off-thread-bytes-messages';
import { prefaultInSlices } from './prefault';

/** Zeroed memory of `byteLength` bytes, already mapped. */
export type FreshMemory = (byteLength: number) => Promise<ArrayBuffer>;

export interface OffThreadBytes {
  /** A zeroed buffer of `byteLength` bytes whose memory is already mapped: the first writes to it are cheap. */
  fresh(byteLength: number): Promise<ArrayBuffer>;
}

/** Fresh memory touched a slice at a time on the page's thread, for a page without a worker. */
async function freshInPage(byteLength: number): Promise<ArrayBuffer> {
  return (await prefaultInSlices(new Uint8Array(byteLength))).buffer;
}

/**
 * The client of one bytes worker, started by `startWorker` on the first request. Without a worker
 * (none can be started, it reported an error, or it answered without the memory) the memory is
 * made in the page, touched in slices.
 */
export function createOffThreadBytes(startWorker: (() => WorkerPort<BytesRequest>) | undefined): OffThreadBytes {
  let port: WorkerPort<BytesRequest> | undefined;
  let failed = startWorker === undefined;
  let lastId = 0;

  function worker(): WorkerPort<BytesRequest> | undefined {
    if (failed) return undefined;
    if (port === undefined) {
      try {
        port = startWorker!();
        port.addEventListener('error', () => (failed = true));
      } catch {
        failed = true;
      }
    }
    return failed ? undefined : port;
  }

  return {
    async fresh(byteLength) {
      const target = worker();
      const reply = target && (await requestReply<BytesRequest, BytesReply>(target, { id: ++lastId, byteLength }, []));
      const buffer = reply?.buffer;
      return buffer instanceof ArrayBuffer && buffer.byteLength === byteLength ? buffer : freshInPage(byteLength);
    },
  };
}

// In-page work until the page's entry hands in its bytes worker (tests and pages without one keep it).
let pageInstance: OffThreadBytes = createOffThreadBytes(undefined);

/** Called once by the page's entry with how to start its bytes worker; the worker starts on first use. */
export function usePageBytesWorker(startWorker: () => WorkerPort<BytesRequest>): void {
  pageInstance = createOffThreadBytes(startWorker);
}

/** The page's fresh memory: from its bytes worker once the entry has handed it in, made in the page before. */
export const freshPageMemory: FreshMemory = (byteLength) => pageInstance.fresh(byteLength);

// The bytes of blobs the page built itself, kept beside them.
//
// WebKit keeps a Blob's bytes in another process: every read crosses to it (around 10 ms per MiB)
// and the first read of a large blob costs in proportion to its whole size. Saving a project reads
// every byte of its container, so the page remembers the byte arrays it made a blob from (a
// picked file's chunks, a container's prefix, header and track files) and reads those instead.
// The arrays are views: nothing is copied to remember them, and they go when the blob goes.

import { freshPageMemory } from '../dsp/off-thread-bytes';
import { inSlices } from '../dsp/page-slices';

const held = new WeakMap<Blob, readonly Uint8Array<ArrayBuffer>[]>();

// Copies of a large file's bytes are made a slice at a time, the page answering between slices.
const pieceBytes = 1 << 20;
// The blobs a large file is made of: each copies its bytes as it is made, a quarter of a megabyte
// in a few milliseconds even on a loaded machine.
const blobPieceBytes = 1 << 18;

/** Remembers that `blob` consists of exactly `parts`, in order; returns the blob. */
export function holdBytes<T extends Blob>(blob: T, parts: readonly Uint8Array<ArrayBuffer>[]): T {
  const size = parts.reduce((sum, part) => sum + part.byteLength, 0);
  if (size === blob.size) held.set(blob, parts);
  return blob;
}

// Reads of the whole file are copies of its bytes in the page, about ten times faster than a read
// through WebKit's blob process; slices and everything else stay the blob's own.
class HeldFile extends File {
  readonly #parts: readonly Uint8Array<ArrayBuffer>[] | undefined;

  constructor(content: BlobPart[], parts: readonly Uint8Array<ArrayBuffer>[], name: string, options: FilePropertyBag) {
    super(content, name, options);
    const size = parts.reduce((sum, part) => sum + part.byteLength, 0);
    this.#parts = size === this.size ? parts : undefined;
  }

  override async arrayBuffer(): Promise<ArrayBuffer> {
    if (!this.#parts) return super.arrayBuffer();
    // Always a copy: a reader may detach what it gets (decoding does). Its memory is mapped off the
    // page's thread, or the first writes into it would hold the page up for the file's size.
    const whole = new Uint8Array(await freshPageMemory(this.size));
    let at = 0;
    for (const part of this.#parts) {
      const start = at;
      await inSlices(part.byteLength, pieceBytes, (from, to) => whole.set(part.subarray(from, to), start + from));
      at += part.byteLength;
    }
    return whole.buffer;
  }
}

/**
 * A file of `content` holding `parts`, its bytes in order, as `holdBytes` does; its whole reads
 * need no trip to the blob process. Parts that do not add up to the file are not used.
 */
export function heldFile(
  content: BlobPart[],
  parts: readonly Uint8Array<ArrayBuffer>[],
  name: string,
  options: FilePropertyBag = {},
): File {
  return holdBytes(new HeldFile(content, parts, name, options), parts);
}

/**
 * `heldFile` of one byte array, made without holding up the page: the engine copies a blob's bytes
 * when it is made, seconds for the 100 MB of a stem on a loaded machine. The bytes go into small
 * blobs a slice at a time, and the file made of those blobs copies nothing more.
 */
export async function heldFileInSlices(bytes: Uint8Array<ArrayBuffer>, name: string, options: FilePropertyBag = {}): Promise<File> {
  const pieces: Blob[] = [];
  await inSlices(bytes.byteLength, blobPieceBytes, (from, to) => pieces.push(new Blob([bytes.subarray(from, to)])));
  // The blob process takes the pieces' bytes in its own time, and making the file waits, the page
  // frozen, until it has: a second on a loaded machine. A read of the last piece is answered only
  // after every piece before it was taken, so the page waits for that without freezing.
  await pieces
    .at(-1)
    ?.slice(0, 1)
    .arrayBuffer()
    .catch(() => undefined);
  return heldFile(pieces, [bytes], name, options);
}

/** The remembered parts of `blob`, or undefined when the page did not build it from bytes. */
export function heldBytes(blob: Blob): readonly Uint8Array<ArrayBuffer>[] | undefined {
  return held.get(blob);
}

/** The parts of a blob made of `blobs` in order, when every one of them is held. */
export function heldConcat(blobs: readonly (Blob | Uint8Array<ArrayBuffer>)[]): Uint8Array<ArrayBuffer>[] | undefined {
  const parts: Uint8Array<ArrayBuffer>[] = [];
  for (const item of blobs) {
    if (item instanceof Uint8Array) {
      parts.push(item);
      continue;
    }
    const inner = held.get(item);
    if (!inner) return undefined;
    parts.push(...inner);
  }
  return parts;
}

/** Views of the bytes start..end (clamped to the parts), without copying. */
export function partsInRange(
  parts: readonly Uint8Array<ArrayBuffer>[],
  start: number,
  end: number,
): Uint8Array<ArrayBuffer>[] {
  const views: Uint8Array<ArrayBuffer>[] = [];
  let offset = 0;
  for (const part of parts) {
    const partEnd = offset + part.byteLength;
    if (partEnd > start && offset < end) {
      views.push(part.subarray(Math.max(0, start - offset), Math.min(part.byteLength, end - offset)));
    }
    offset = partEnd;
    if (offset >= end) break;
  }
  return views;
}

/** The bytes start..end of `blob`: from its held parts when there are some, else read from the blob. */
export async function readRange(blob: Blob, start: number, end: number): Promise<Uint8Array<ArrayBuffer>> {
  const parts = held.get(blob);
  if (!parts) return new Uint8Array(await blob.slice(start, end).arrayBuffer());
  const views = partsInRange(parts, start, Math.min(end, blob.size));
  if (views.length === 1) return views[0]!;
  const bytes = new Uint8Array(views.reduce((sum, view) => sum + view.byteLength, 0));
  let at = 0;
  for (const view of views) {
    bytes.set(view, at);
    at += view.byteLength;
  }
  return bytes;
}

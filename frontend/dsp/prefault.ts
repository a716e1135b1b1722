// Fresh memory mapped ahead of the work that fills it. On these machines the first write to a
// freshly allocated page costs about as much as a copy into it, so a large array that will be
// filled on the road the user waits on is touched while the page is idle instead.
import { inSlices } from './page-slices';

const pageBytes = 4096;

/** `array` with every memory page written once (one element per 4 KiB); the values written are 0. */
export function prefault<T extends Float32Array | Uint8Array>(array: T): T {
  const step = pageBytes / array.BYTES_PER_ELEMENT;
  for (let i = 0; i < array.length; i += step) array[i] = 0;
  return array;
}

/**
 * `prefault` in slices that leave the page its turns: the planes of a 5-minute song are 50,000
 * pages, and each first write costs a page fault, seconds in all on a loaded machine.
 */
export async function prefaultInSlices<T extends Float32Array | Uint8Array>(array: T): Promise<T> {
  const step = pageBytes / array.BYTES_PER_ELEMENT;
  // 256 pages (1 MiB) between looks at the clock.
  await inSlices(array.length, 256 * step, (from, to) => {
    for (let i = from; i < to; i += step) array[i] = 0;
  });
  return array;
}

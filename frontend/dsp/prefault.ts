// Fresh memory mapped ahead of the work that fills it. On these machines the first write to a
// freshly allocated page costs about as much as a copy into it, so a large array that will be
// filled on the road the user waits on is touched while the page is idle instead.

/** `array` with every memory page written once (one element per 4 KiB); the values written are 0. */
export function prefault<T extends Float32Array | Uint8Array>(array: T): T {
  const step = 4096 / array.BYTES_PER_ELEMENT;
  for (let i = 0; i < array.length; i += step) array[i] = 0;
  return array;
}

// The stems' WAV images, made as the engine asks for room for its planes: every plane is read back
// straight into its stem's image, so there is no copy and no fresh memory to write once the planes
// are there. The backing's two planes fill the two halves of its one image and are interleaved there
// afterwards. Arrays the host has written into can no longer be given back by the page, only
// collected: planes of their own would stay long after the flow.
import { releaseArrays } from '../dsp/release-memory';
import { inSlices } from '../dsp/page-slices';
import { freshPageMemory, type FreshMemory } from '../dsp/off-thread-bytes';
import { floatWavImage, floatWavImageBytes, interleaveFloat, interleaveHalves } from '../dsp/wav-writer';

// Where the backing's channels come in a separation's planes.
const backingPlane = 1;
const backingRightPlane = 2;

export interface StemImages {
  /**
   * Makes the images for planes of `frames` samples, in memory mapped off the page's thread: a
   * 5-minute song's images are 212 MB, and the first writes to memory made on the page's thread
   * would cost it seconds on a loaded machine. `planeStorage` makes an image it was not given.
   */
  prepare(frames: number): Promise<void>;
  /** The engine's `planeStorage`: room for plane `index` inside its stem's image, if one could be made. */
  planeStorage(index: number, frames: number): Float32Array<ArrayBuffer> | undefined;
  /** The WAV image a mono plane was read into. */
  imageOf(plane: Float32Array): Uint8Array<ArrayBuffer> | undefined;
  /**
   * The backing's image with its two planes interleaved in it, or undefined when they do not fill
   * it (the image is then given back, and the planes stay as they are).
   */
  interleaveBacking(left: Float32Array, right: Float32Array): Promise<Uint8Array<ArrayBuffer> | undefined>;
  /** Gives back the backing's image and any memory prepared and not taken, for a run that makes no stems of it. */
  releaseBacking(): void;
}

/** The images of one separation's stems, their headers at `rate`; prepared in memory from `fresh` (the page's bytes worker unless given). */
export function createStemImages(
  rate: number,
  fresh: FreshMemory = freshPageMemory,
): StemImages {
  const images = new Map<Float32Array, Uint8Array<ArrayBuffer>>();
  let backing: ReturnType<typeof floatWavImage>;
  /** Zeroed memory prepared for each plane's image, taken by `planeStorage`. */
  const prepared = new Map<number, ArrayBuffer>();

  async function prepare(frames: number): Promise<void> {
    for (const index of [0, backingPlane, 3]) {
      prepared.set(index, await fresh(floatWavImageBytes(index === backingPlane ? 2 : 1, frames)));
    }
  }

  function planeStorage(index: number, frames: number): Float32Array<ArrayBuffer> | undefined {
    const memory = prepared.get(index);
    prepared.delete(index);
    if (index === backingPlane) backing = floatWavImage(2, frames, rate, memory);
    if (index === backingPlane || index === backingRightPlane) {
      const half = index === backingPlane ? 0 : frames;
      return backing?.samples.subarray(half, half + frames);
    }
    const image = floatWavImage(1, frames, rate, memory);
    if (image) images.set(image.samples, image.bytes);
    return image?.samples;
  }

  function releaseBacking(): void {
    releaseArrays(...prepared.values());
    prepared.clear();
    if (backing) releaseArrays(backing.bytes);
  }

  async function interleaveBacking(left: Float32Array, right: Float32Array): Promise<Uint8Array<ArrayBuffer> | undefined> {
    const image = backing;
    const fits = image !== undefined && image.samples.length === 2 * left.length && right.length === left.length;
    if (fits && left.buffer === image.samples.buffer && right.buffer === image.samples.buffer) {
      // 26 million samples for a 5-minute song: copied and interleaved in slices, so the page
      // goes on answering.
      const leftCopy = new Float32Array(await fresh(4 * left.length));
      await inSlices(left.length, 1 << 18, (from, to) => leftCopy.set(left.subarray(from, to), from));
      await inSlices(left.length, 1 << 16, (from, to) => interleaveHalves(image.samples, leftCopy, from, to));
      releaseArrays(leftCopy);
    } else if (fits) {
      interleaveFloat(image.samples, [left, right]);
      releaseArrays(left, right);
    } else {
      releaseBacking();
      return undefined;
    }
    return image.bytes;
  }

  return { prepare, planeStorage, imageOf: (plane) => images.get(plane), interleaveBacking, releaseBacking };
}

import { describe, expect, it } from 'vitest';
import { encodeWavFloat32 } from '../dsp/wav-writer';
import { createStemImages } from './stem-images';

const rate = 44_100;
const frames = 5;
const planeOf = (seed: number) => Float32Array.from({ length: frames }, (_, i) => seed + i / 8);

/** Fresh memory that keeps every buffer it gave. */
function recordedMemory(): { given: ArrayBuffer[]; fresh: (byteLength: number) => Promise<ArrayBuffer> } {
  const given: ArrayBuffer[] = [];
  return {
    given,
    fresh: async (byteLength) => {
      given.push(new ArrayBuffer(byteLength));
      return given.at(-1)!;
    },
  };
}

describe('createStemImages', () => {
  it('reads every plane into the memory it prepared, which becomes the stems\' images', async () => {
    const { given, fresh } = recordedMemory();
    const images = createStemImages(rate, fresh);
    await images.prepare(frames);
    expect(given.map((buffer) => buffer.byteLength)).toEqual([44 + 4 * frames, 44 + 8 * frames, 44 + 4 * frames]);
    const planes = [0, 1, 2, 3].map((index) => images.planeStorage(index, frames)!);
    expect(planes.map((plane) => plane.buffer)).toEqual([given[0], given[1], given[1], given[2]]);
    [1, 2, 3, 4].forEach((seed, index) => planes[index]!.set(planeOf(seed)));
    expect(Buffer.compare(images.imageOf(planes[0]!)!, encodeWavFloat32([planeOf(1)], rate))).toBe(0);
    expect(Buffer.compare(images.imageOf(planes[3]!)!, encodeWavFloat32([planeOf(4)], rate))).toBe(0);
    const backing = await images.interleaveBacking(planes[1]!, planes[2]!);
    expect(Buffer.compare(backing!, encodeWavFloat32([planeOf(2), planeOf(3)], rate))).toBe(0);
    // The left plane's copy for the interleaving came from the memory given too, and was given back.
    expect(given.map((buffer) => buffer.byteLength)).toEqual([44 + 4 * frames, 44 + 8 * frames, 44 + 4 * frames, 0]);
  });

  it('makes the images itself when none was prepared, or for planes of another length', async () => {
    const images = createStemImages(rate, async (byteLength) => new ArrayBuffer(byteLength));
    await images.prepare(frames + 1);
    const plane = images.planeStorage(0, frames)!;
    expect([plane.length, images.imageOf(plane)!.byteLength]).toEqual([frames, 44 + 4 * frames]);
    expect(createStemImages(rate).planeStorage(3, frames)).toHaveLength(frames);
  });

  it('gives back the memory prepared and not taken when the run makes no stems', async () => {
    const { given, fresh } = recordedMemory();
    const images = createStemImages(rate, fresh);
    await images.prepare(frames);
    images.planeStorage(0, frames);
    images.releaseBacking();
    expect(given.map((buffer) => buffer.byteLength)).toEqual([44 + 4 * frames, 0, 0]);
  });
});

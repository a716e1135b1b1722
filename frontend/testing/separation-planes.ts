// The planes the fake separation engine answers with: two seconds each, with samples of their own.
import type { SeparationOptions, SeparationResult } from '../separation/native-separation';

export const separationRate = 44_100;
/** Every plane the fake engine returns is this long: two seconds. */
export const planeFrames = 2 * separationRate;

/** The four planes of a separation, each with samples of its own so a stem made from the wrong one shows. */
export function separationPlanes(): SeparationResult {
  const plane = (seed: number) => Float32Array.from({ length: planeFrames }, (_, i) => (((i * seed) % 97) - 48) / 64);
  return {
    bassMono: plane(3),
    noBassLeft: plane(5),
    noBassRight: plane(7),
    kickMono: plane(11),
    sampleRate: separationRate,
    durationMs: 1,
    engineUsed: 'dsp',
  };
}

/**
 * The four planes, each written into the room the caller asks for (as the native client does) unless
 * `honourStorage` is false; the indexes of the planes given room go into `stored`.
 */
export function planesAsAsked(options: SeparationOptions, stored: number[], honourStorage = true): SeparationResult {
  const result = separationPlanes();
  const keys = ['bassMono', 'noBassLeft', 'noBassRight', 'kickMono'] as const;
  keys.forEach((key, index) => {
    const given = honourStorage ? options.planeStorage?.(index, planeFrames) : undefined;
    if (given) {
      stored.push(index);
      given.set(result[key]);
      result[key] = given;
    }
  });
  return result;
}

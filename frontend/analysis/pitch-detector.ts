// Fundamental frequency of a short monophonic window by normalised autocorrelation. The tuner calls
// it 25 times a second and the transcription worker once per 10 ms frame, so it allocates nothing:
// the caller owns the scratch and reuses it.

/** The highest fundamental the detector looks for; sets the shortest lag examined. */
const highestHz = 350;
/** A peak must reach this correlation to count as a period at all. */
const lowestPeak = 0.68;
/** The first peak within this share of the best one wins, which keeps octave-low errors away. */
const nearBest = 0.9;

/** Real-valued MIDI number of a frequency (A4 = 440 Hz = 69), not rounded. */
export function midiFromHz(hz: number): number {
  return 69 + 12 * Math.log2(hz / 440);
}

/**
 * The fundamental of `samples` (mean already removed) in Hz, refined between lags, or null when no
 * lag repeats the window well enough. The scratch's length fixes the longest lag (length - 1); after
 * the call it holds the normalised autocorrelation for every lag from the shortest examined minus one
 * up to the longest, which the transcription worker reads as its frame confidence.
 */
export function detectPitch(
  samples: Float32Array | Float64Array,
  sampleRate: number,
  scratch: Float32Array | Float64Array,
): number | null {
  if (!(sampleRate > 0) || !Number.isFinite(sampleRate)) return null;
  // At least lag 1, so a rate below 350 Hz cannot make the first write land before the scratch.
  const minLag = Math.max(1, Math.floor(sampleRate / highestHz));
  const maxLag = scratch.length - 1;
  const length = samples.length;

  for (let lag = minLag - 1; lag <= maxLag; lag++) {
    let cross = 0;
    let power = 0;
    for (let n = 0; n + lag < length; n++) {
      const a = samples[n]!;
      const b = samples[n + lag]!;
      cross += a * b;
      power += a * a + b * b;
    }
    scratch[lag] = power > 0 ? (2 * cross) / power : 0;
  }

  let top = 0;
  for (let lag = minLag; lag < maxLag; lag++) {
    if (isPeak(scratch, lag) && scratch[lag]! > top) top = scratch[lag]!;
  }
  const threshold = Math.max(lowestPeak, nearBest * top);

  for (let lag = minLag; lag < maxLag; lag++) {
    if (!isPeak(scratch, lag) || scratch[lag]! < threshold) continue;
    const a = scratch[lag - 1]!;
    const b = scratch[lag]!;
    const c = scratch[lag + 1]!;
    const offset = (a - c) / (2 * (a - 2 * b + c));
    return sampleRate / (lag + offset);
  }
  return null;
}

/** Strict on the left, not on the right, so the first lag of a flat top is the peak. */
function isPeak(curve: Float32Array | Float64Array, lag: number): boolean {
  return curve[lag]! > curve[lag - 1]! && curve[lag]! >= curve[lag + 1]!;
}

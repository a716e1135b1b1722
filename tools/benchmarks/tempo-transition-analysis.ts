// The Node half of ./bench tempo-transition: what the recorded samples say (latency, when a pitch
// change is heard, low-note accuracy, level through a crossfade, coherence of two outputs).

export function decodeSamples(base64: string): Float32Array {
  const bytes = Buffer.from(base64, 'base64');
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
}

/** The lag (frames, 0..maxLag) at which `output` best matches `input` (normalised cross-correlation). */
export function bestLag(input: Float32Array, output: Float32Array, maxLag: number): { lag: number; correlation: number } {
  let inputEnergy = 0;
  for (const v of input) inputEnergy += v * v;
  let best = { lag: 0, correlation: -Infinity };
  for (let lag = 0; lag <= maxLag; lag++) {
    let sum = 0;
    let energy = 0;
    for (let i = 0; i < input.length && i + lag < output.length; i++) {
      const o = output[i + lag]!;
      sum += input[i]! * o;
      energy += o * o;
    }
    const correlation = energy > 0 ? sum / Math.sqrt(inputEnergy * energy) : 0;
    if (correlation > best.correlation) best = { lag, correlation };
  }
  return best;
}

const windows = new Map<number, Float32Array>();

function hann(length: number): Float32Array {
  let window = windows.get(length);
  if (!window) {
    window = new Float32Array(length);
    for (let i = 0; i < length; i++) window[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * (i + 0.5)) / length);
    windows.set(length, window);
  }
  return window;
}

/** Power of frequency `hz` in samples [from, from + length) under a Hann window (Goertzel). */
export function tonePower(x: Float32Array, sampleRate: number, hz: number, from: number, length: number): number {
  const window = hann(length);
  const w = (2 * Math.PI * hz) / sampleRate;
  const coefficient = 2 * Math.cos(w);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < length; i++) {
    const s0 = (x[from + i] ?? 0) * window[i]! + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

/**
 * The first time (seconds from the recording's start, at the window's centre) at or after `fromSeconds`
 * where `to` Hz is stronger than `from` Hz in a 20 ms window; null when it never is.
 */
export function toneSwitch(x: Float32Array, sampleRate: number, from: number, to: number, fromSeconds: number): number | null {
  const length = Math.round(0.02 * sampleRate);
  const hop = Math.round(0.0005 * sampleRate);
  for (let start = Math.max(0, Math.round(fromSeconds * sampleRate) - length / 2); start + length <= x.length; start += hop) {
    if (tonePower(x, sampleRate, to, start, length) > tonePower(x, sampleRate, from, start, length)) return (start + length / 2) / sampleRate;
  }
  return null;
}

/**
 * How cleanly a bass note with fundamental `hz` comes out in samples [from, from + length): the
 * strongest frequency between 0.75 and 1.3 x hz, and the share of the power between 30 Hz and 3.4 x hz that lies within 2 Hz of its first three partials (a clean
 * shift keeps it near 1, a smeared one spreads it between them). Spectrum at 0.1 Hz steps.
 */
export function noteAccuracy(x: Float32Array, sampleRate: number, hz: number, from: number, length: number): { peakHz: number; share: number } {
  let total = 0;
  let near = 0;
  let peakHz = 0;
  let peakPower = -1;
  for (let f = 30; f <= 3.4 * hz; f += 0.1) {
    const p = tonePower(x, sampleRate, f, from, length);
    total += p;
    if ([1, 2, 3].some((n) => Math.abs(f - n * hz) <= 2)) near += p;
    if (f >= 0.75 * hz && f <= 1.3 * hz && p > peakPower) {
      peakPower = p;
      peakHz = f;
    }
  }
  return { peakHz, share: near / total };
}

/** Cents from `reference` to `hz`. */
export function cents(hz: number, reference: number): number {
  return 1200 * Math.log2(hz / reference);
}

/** RMS level in dB over windows of `length` samples centred every `hop` samples in [from, to). */
export function levelTrack(x: Float32Array, length: number, hop: number, from: number, to: number): number[] {
  const levels: number[] = [];
  for (let centre = from; centre < to; centre += hop) {
    let sum = 0;
    const start = centre - Math.floor(length / 2);
    for (let i = start; i < start + length; i++) sum += (x[i] ?? 0) ** 2;
    levels.push(10 * Math.log10(sum / length + 1e-20));
  }
  return levels;
}

/** Normalised correlation at lag 0 of two signals over [from, from + length): 1 in phase, 0 unrelated. */
export function coherence(a: Float32Array, b: Float32Array, from: number, length: number): number {
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let i = from; i < from + length; i++) {
    ab += a[i]! * b[i]!;
    aa += a[i]! * a[i]!;
    bb += b[i]! * b[i]!;
  }
  return ab / Math.sqrt(aa * bb);
}

/** The `q` quantile (0..1) of `values`, the nearest rank. */
export function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))]!;
}

/**
 * How the first `partials` partials of a note with fundamental `hz` in a crossfade `mix` of two
 * outputs differ from the sum of the powers of those outputs as faded (`a` and `b`, each already
 * multiplied by its gain curve), in a window of two periods centred on `at`: 0 dB for unrelated
 * outputs, negative where they cancel (comb filtering), up to +3 dB where they add in phase. The
 * worst partial in dB.
 */
export function worstInterference(mix: Float32Array, a: Float32Array, b: Float32Array, sampleRate: number, hz: number, at: number, partials = 4): number {
  const length = Math.round((2 * sampleRate) / hz);
  const from = at - Math.floor(length / 2);
  let worst = 0;
  for (let k = 1; k <= partials; k++) {
    const power = (x: Float32Array) => tonePower(x, sampleRate, k * hz, from, length);
    const change = 10 * Math.log10(power(mix) / (power(a) + power(b)));
    if (Math.abs(change) > Math.abs(worst)) worst = change;
  }
  return worst;
}

// Small signal routines shared by the analyses of the transcription worker and by playback.
// All work on float arrays; sums run in double precision (plain JS numbers).

/** Samples of one or two channels of equal length. */
export type Channels = readonly Float32Array[];

type Fold = 'left' | 'right' | 'mean';

/** Two channels are averaged when clearly correlated; otherwise the louder one (left on a tie) is kept. */
function foldOf(l: Float32Array, r: Float32Array): Fold {
  const n = Math.min(l.length, r.length);
  let el = 0;
  let er = 0;
  let c = 0;
  for (let i = 0; i < n; i++) {
    el += l[i] * l[i];
    er += r[i] * r[i];
    c += l[i] * r[i];
  }
  if (c > 0.65 * Math.sqrt(el * er)) return 'mean';
  return el >= er ? 'left' : 'right';
}

/**
 * One channel as it is; two channels averaged when they are clearly correlated, otherwise the
 * louder one alone (a hard-panned bass must not be halved by a silent or unrelated side).
 */
export function foldStereo(channels: Channels): Float32Array {
  if (channels.length === 0) throw new Error('no channels');
  if (channels.length === 1) return channels[0];
  const [l, r] = channels;
  const fold = foldOf(l, r);
  if (fold !== 'mean') return fold === 'left' ? l : r;
  const out = new Float32Array(l.length);
  for (let i = 0; i < l.length; i++) out[i] = (l[i] + (i < r.length ? r[i] : 0)) / 2;
  return out;
}

/** Halves the rate by averaging sample pairs; an odd last sample is kept as it is. */
export function halveRate(x: Float32Array): Float32Array {
  const n = x.length;
  const out = new Float32Array(Math.ceil(n / 2));
  const pairs = n >> 1;
  for (let i = 0; i < pairs; i++) out[i] = (x[2 * i] + x[2 * i + 1]) / 2;
  if (n % 2 === 1) out[pairs] = x[n - 1];
  return out;
}

/**
 * `halveRate` (`foldStereo` (channels)) in one pass, with the same single-precision roundings, so
 * a 12-minute stereo track is never held folded at the full rate.
 */
export function foldAndHalve(channels: Channels): Float32Array {
  if (channels.length !== 2) return halveRate(foldStereo(channels));
  const [l, r] = channels;
  const fold = foldOf(l, r);
  if (fold !== 'mean') return halveRate(fold === 'left' ? l : r);
  const n = l.length;
  const at = (i: number): number => Math.fround((l[i] + (i < r.length ? r[i] : 0)) / 2);
  const out = new Float32Array(Math.ceil(n / 2));
  const pairs = n >> 1;
  for (let i = 0; i < pairs; i++) out[i] = (at(2 * i) + at(2 * i + 1)) / 2;
  if (n % 2 === 1) out[pairs] = at(n - 1);
  return out;
}

/** Mean-square energy per frame of `hop` samples; a short last frame is still divided by hop. */
export function frameEnergy(x: Float32Array, hop: number): Float32Array {
  return frameEnergyInto(new Float32Array(Math.ceil(x.length / hop)), x, hop);
}

/**
 * `frameEnergy` into `out`, one frame per element (a Float64Array keeps the sums unrounded);
 * frames past the end of `x` are 0.
 */
export function frameEnergyInto<T extends Float32Array | Float64Array>(out: T, x: Float32Array, hop: number): T {
  for (let k = 0; k < out.length; k++) {
    const end = Math.min(x.length, (k + 1) * hop);
    let sum = 0;
    for (let j = k * hop; j < end; j++) sum += x[j] * x[j];
    out[k] = sum / hop;
  }
  return out;
}

interface BiquadCoefficients {
  b0: number;
  b1: number;
  b2: number;
  a1: number;
  a2: number;
}

function biquadCoefficients(rate: number, freq: number, highPass: boolean, q: number): BiquadCoefficients {
  const w = (2 * Math.PI * freq) / rate;
  const cos = Math.cos(w);
  const a0 = 1 + Math.sin(w) / (2 * q);
  const b0 = (highPass ? 1 + cos : 1 - cos) / (2 * a0);
  return { b0, b1: highPass ? -2 * b0 : 2 * b0, b2: b0, a1: (-2 * cos) / a0, a2: 2 / a0 - 1 };
}

/** Second-order low- or high-pass (audio-cookbook form) applied in place from a zero state. */
export function biquad(x: Float32Array, rate: number, freq: number, highPass: boolean, q: number): void {
  const { b0, b1, b2, a1, a2 } = biquadCoefficients(rate, freq, highPass, q);
  let z1 = 0;
  let z2 = 0;
  for (let i = 0; i < x.length; i++) {
    const v = x[i];
    const y = b0 * v + z1;
    z1 = b1 * v - a1 * y + z2;
    z2 = b2 * v - a2 * y;
    x[i] = y;
  }
}

/**
 * Frame energies of the band lo..hi through fourth-order Butterworth high- and low-passes (for
 * Q = 0.5412 and then 1.3066, a high-pass at lo followed by a low-pass at hi). The four filters run
 * sample by sample, each output rounded to single precision exactly as four in-place passes over a
 * float copy would round it, without copying a possibly 12-minute signal.
 */
export function bandEnergy(x: Float32Array, rate: number, hop: number, lo: number, hi: number): Float32Array {
  const [f1, f2, f3, f4] = [0.5412, 1.3066].flatMap((q) => [biquadCoefficients(rate, lo, true, q), biquadCoefficients(rate, hi, false, q)]);
  let a1 = 0, a2 = 0, b1 = 0, b2 = 0, c1 = 0, c2 = 0, d1 = 0, d2 = 0; // prettier-ignore
  const frames = Math.ceil(x.length / hop);
  const out = new Float32Array(frames);
  for (let k = 0; k < frames; k++) {
    const end = Math.min(x.length, (k + 1) * hop);
    let sum = 0;
    for (let i = k * hop; i < end; i++) {
      // Each stage's state runs on its unrounded output; the next stage reads it rounded.
      const v0 = x[i];
      const y1 = f1.b0 * v0 + a1;
      a1 = f1.b1 * v0 - f1.a1 * y1 + a2;
      a2 = f1.b2 * v0 - f1.a2 * y1;
      const v1 = Math.fround(y1);
      const y2 = f2.b0 * v1 + b1;
      b1 = f2.b1 * v1 - f2.a1 * y2 + b2;
      b2 = f2.b2 * v1 - f2.a2 * y2;
      const v2 = Math.fround(y2);
      const y3 = f3.b0 * v2 + c1;
      c1 = f3.b1 * v2 - f3.a1 * y3 + c2;
      c2 = f3.b2 * v2 - f3.a2 * y3;
      const v3 = Math.fround(y3);
      const y4 = f4.b0 * v3 + d1;
      d1 = f4.b1 * v3 - f4.a1 * y4 + d2;
      d2 = f4.b2 * v3 - f4.a2 * y4;
      const v4 = Math.fround(y4);
      sum += v4 * v4;
    }
    out[k] = sum / hop;
  }
  return out;
}

/** A forward-backward second-order low-pass: no delay, so frames stay aligned with the input. */
export function zeroPhaseLowPass(x: Float32Array, rate: number, freq: number): Float32Array {
  const y = Float32Array.from(x);
  biquad(y, rate, freq, false, Math.SQRT1_2);
  y.reverse();
  biquad(y, rate, freq, false, Math.SQRT1_2);
  y.reverse();
  return y;
}

/** The element at floor((n - 1) * q) of the ascending values; 0 for none. */
export function quantile(values: ArrayLike<number>, q: number): number {
  const n = values.length;
  if (n === 0) return 0;
  const sorted = Float64Array.from(values).sort();
  return sorted[Math.floor((n - 1) * q)];
}

/** Mean-square energy in dB with a floor of -120 dB for silence. */
export function powerDb(x: number): number {
  return 10 * Math.log10(Math.max(1e-12, x));
}

/** Goertzel power of x[start .. start + len - 1] at one frequency under a Hann window. */
export function goertzelPower(x: Float32Array, start: number, len: number, rate: number, freq: number): number {
  const c = 2 * Math.cos((2 * Math.PI * freq) / rate);
  const step = len > 1 ? (2 * Math.PI) / (len - 1) : 0;
  let s1 = 0;
  let s2 = 0;
  for (let r = 0; r < len; r++) {
    const i = start + r;
    const v = i >= 0 && i < x.length ? x[i] * (0.5 - 0.5 * Math.cos(step * r)) : 0;
    const s = v + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

/**
 * One-pole low-pass into a new array. The state starts at the first sample unless `initial` is
 * given, so a constant input comes out unchanged from its first sample on.
 */
export function onePoleLowPass(x: Float32Array, rate: number, freq: number, initial?: number): Float32Array {
  const c = 1 - Math.exp((-2 * Math.PI * freq) / rate);
  const out = new Float32Array(x.length);
  let state = initial ?? (x.length > 0 ? x[0] : 0);
  for (let i = 0; i < x.length; i++) {
    state += c * (x[i] - state);
    out[i] = state;
  }
  return out;
}

/**
 * Replaces NaN and infinite samples by 0 in place. One bad sample in a float WAV would otherwise
 * spread into every energy, every dB value and from there into saved projects.
 */
export function zeroNonFinite(x: Float32Array): void {
  for (let i = 0; i < x.length; i++) if (!Number.isFinite(x[i])) x[i] = 0;
}

/** Goertzel power of the first `n` samples of `x` at `freq` Hz, unwindowed (the caller shapes the edges). */
export function plainGoertzelPower(x: ArrayLike<number>, n: number, freq: number, rate: number): number {
  const c = 2 * Math.cos((2 * Math.PI * freq) / rate);
  let s1 = 0;
  let s2 = 0;
  for (let t = 0; t < n; t++) {
    const s = x[t]! + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

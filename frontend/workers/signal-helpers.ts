// Small signal routines shared by the bass, kick and tempo analyses of the transcription worker.
// All work on float arrays; sums run in double precision (plain JS numbers).

/** Samples of one or two channels of equal length. */
export type Channels = readonly Float32Array[];

/**
 * One channel as it is; two channels averaged when they are clearly correlated, otherwise the
 * louder one alone (a hard-panned bass must not be halved by a silent or unrelated side).
 */
export function foldStereo(channels: Channels): Float32Array {
  if (channels.length === 0) throw new Error('no channels');
  if (channels.length === 1) return channels[0];
  const l = channels[0];
  const r = channels[1];
  const n = Math.min(l.length, r.length);
  let el = 0;
  let er = 0;
  let c = 0;
  for (let i = 0; i < n; i++) {
    el += l[i] * l[i];
    er += r[i] * r[i];
    c += l[i] * r[i];
  }
  if (c > 0.65 * Math.sqrt(el * er)) {
    const out = new Float32Array(l.length);
    for (let i = 0; i < l.length; i++) out[i] = (l[i] + (i < r.length ? r[i] : 0)) / 2;
    return out;
  }
  return el >= er ? l : r;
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

/** Mean-square energy per frame of `hop` samples; a short last frame is still divided by hop. */
export function frameEnergy(x: Float32Array, hop: number): Float32Array {
  const frames = Math.ceil(x.length / hop);
  const out = new Float32Array(frames);
  for (let k = 0; k < frames; k++) {
    const end = Math.min(x.length, (k + 1) * hop);
    let sum = 0;
    for (let j = k * hop; j < end; j++) sum += x[j] * x[j];
    out[k] = sum / hop;
  }
  return out;
}

/** Second-order low- or high-pass (audio-cookbook form) applied in place from a zero state. */
export function biquad(x: Float32Array, rate: number, freq: number, highPass: boolean, q: number): void {
  const w = (2 * Math.PI * freq) / rate;
  const cos = Math.cos(w);
  const a0 = 1 + Math.sin(w) / (2 * q);
  const b0 = (highPass ? 1 + cos : 1 - cos) / (2 * a0);
  const b1 = highPass ? -2 * b0 : 2 * b0;
  const b2 = b0;
  const a1 = (-2 * cos) / a0;
  const a2 = 2 / a0 - 1;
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

/** Frame energies of the band lo..hi through fourth-order Butterworth high- and low-passes. */
export function bandEnergy(x: Float32Array, rate: number, hop: number, lo: number, hi: number): Float32Array {
  const y = Float32Array.from(x);
  for (const q of [0.5412, 1.3066]) {
    biquad(y, rate, lo, true, q);
    biquad(y, rate, hi, false, q);
  }
  return frameEnergy(y, hop);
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

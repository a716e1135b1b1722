// Tempo of a track as whole beats per minute: an onset-novelty curve of the middle 75 seconds,
// an autocorrelation weighed by a tempo prior picks the beat period, a Fourier sum refines it.

/** The value of `values` at a fractional index, linear between neighbours, clamped at the ends. */
export function interpolateAt(values: ArrayLike<number>, x: number): number {
  const length = values.length;
  if (length === 0) return 0;
  const n = Math.floor(x);
  if (n >= 0 && n < length - 1) return values[n] + (values[n + 1] - values[n]) * (x - n);
  return values[Math.min(length - 1, Math.max(0, n))];
}

/** Integer BPM from 54 to 186, or undefined when the track has no clear beat. */
export function estimateTempo(channels: readonly Float32Array[], rate: number): number | undefined {
  if (channels.length === 0) return undefined;
  const total = channels[0].length;
  if (total === 0 || rate < 1000 || total < 4 * rate) return undefined;

  const hop = Math.max(1, Math.round(rate / 100));
  const fr = rate / hop;
  const span = Math.min(total, Math.round(75 * rate));
  const first = Math.floor((total - span) / 2);
  const frames = Math.floor(span / hop);
  if (frames < Math.round(4 * fr)) return undefined;

  const novelty = noveltyCurve(channels, rate, first, hop, frames);
  const b = removeLocalMean(novelty, Math.max(4, Math.round(0.22 * fr)));
  let peak = 0;
  for (let t = 0; t < frames; t++) peak = Math.max(peak, b[t]);
  if (peak < 0.22) return undefined;
  if (countOnsets(b, peak, Math.max(2, Math.round(0.12 * fr))) < 6) return undefined;
  let energy = 0;
  for (let t = 0; t < frames; t++) energy += b[t] * b[t];
  if (energy <= 1e-9) return undefined;

  const lagMin = Math.max(8, Math.floor((fr * 60) / 380));
  const lagMax = Math.min(frames - 16, Math.ceil((fr * 60) / 26));
  if (lagMax <= lagMin + 10) return undefined;
  const ac = autocorrelation(b, lagMin, lagMax);

  let best = 0;
  let bestScore = 0;
  let bestStrength = 0;
  for (let k = 0; k <= 256; k++) {
    const bpm = 56 + 0.5 * k;
    const t = (fr * 60) / bpm;
    const single = interpolateAt(ac, t);
    const double = 2 * t <= lagMax ? interpolateAt(ac, 2 * t) : 0.5 * single;
    const half = t / 2 >= lagMin ? interpolateAt(ac, t / 2) : 0;
    const quad = 4 * t <= lagMax ? interpolateAt(ac, 4 * t) : 0.5 * double;
    // A bell over log-tempo centred on 112 BPM, 0.58 octave wide: steers octave ambiguity.
    const prior = Math.exp(-0.5 * (Math.log2(bpm / 112) / 0.58) ** 2);
    const score = (single + 0.48 * double + 0.3 * half + 0.16 * quad) * prior;
    if (score > bestScore) {
      bestScore = score;
      best = bpm;
      bestStrength = Math.max(single, double);
    }
  }
  if (bestScore <= 0 || bestStrength < 0.14) return undefined;
  return Math.round(refine(b, best, fr));
}

/** Per-frame novelty from the rise of the low, mid and high band levels. */
function noveltyCurve(channels: readonly Float32Array[], rate: number, first: number, hop: number, frames: number): Float64Array {
  const cLow = 1 - Math.exp((-2 * Math.PI * 170) / rate);
  const cMid = 1 - Math.exp((-2 * Math.PI * 850) / rate);
  const count = channels.length;
  const lowL = new Float64Array(frames);
  const midL = new Float64Array(frames);
  const highL = new Float64Array(frames);
  let sLow = 0;
  let sMid = 0;
  for (let t = 0; t < frames; t++) {
    let eLow = 0;
    let eMid = 0;
    let eHigh = 0;
    const base = first + t * hop;
    for (let j = 0; j < hop; j++) {
      const i = base + j;
      let x = 0;
      for (let c = 0; c < count; c++) {
        const ch = channels[c];
        if (i < ch.length) x += ch[i];
      }
      x /= count;
      sLow += cLow * (x - sLow);
      sMid += cMid * (x - sMid);
      const low = sLow;
      const mid = sMid - sLow;
      const high = x - sMid;
      eLow += low * low;
      eMid += mid * mid;
      eHigh += high * high;
    }
    lowL[t] = Math.log(1 + 60 * Math.sqrt(eLow / hop));
    midL[t] = Math.log(1 + 60 * Math.sqrt(eMid / hop));
    highL[t] = Math.log(1 + 80 * Math.sqrt(eHigh / hop));
  }
  const p = new Float64Array(frames);
  for (let t = 3; t < frames; t++) {
    const rise = (band: Float64Array): number =>
      Math.max(0, (band[t] + band[t - 1]) / 2 - (band[t - 2] + band[t - 3]) / 2);
    p[t] = 1.4 * rise(lowL) + 0.9 * rise(midL) + 1.0 * rise(highL);
  }
  return p;
}

/** b[t] = max(0, p[t] - the mean of p over t - w .. t + w, clipped to the curve). */
function removeLocalMean(p: Float64Array, w: number): Float64Array {
  const n = p.length;
  const prefix = new Float64Array(n + 1);
  for (let t = 0; t < n; t++) prefix[t + 1] = prefix[t] + p[t];
  const b = new Float64Array(n);
  for (let t = 0; t < n; t++) {
    const lo = Math.max(0, t - w);
    const hi = Math.min(n - 1, t + w);
    const mean = (prefix[hi + 1] - prefix[lo]) / (hi - lo + 1);
    b[t] = Math.max(0, p[t] - mean);
  }
  return b;
}

/** Separated local peaks of at least 18 % of the largest: too few means no beat to follow. */
function countOnsets(b: Float64Array, peak: number, minGap: number): number {
  let count = 0;
  let last = -Infinity;
  for (let t = 2; t <= b.length - 3; t++) {
    if (b[t] >= 0.18 * peak && b[t] >= b[t - 1] && b[t] >= b[t + 1] && t - last >= minGap) {
      count++;
      last = t;
    }
  }
  return count;
}

function autocorrelation(b: Float64Array, lagMin: number, lagMax: number): Float64Array {
  const n = b.length;
  const prefix = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) prefix[i + 1] = prefix[i] + b[i] * b[i];
  const ac = new Float64Array(lagMax + 1);
  for (let lag = lagMin; lag <= lagMax; lag++) {
    let sum = 0;
    for (let i = 0; i < n - lag; i++) sum += b[i] * b[i + lag];
    const head = prefix[n - lag];
    const tail = prefix[n] - prefix[lag];
    ac[lag] = sum / Math.sqrt(head * tail + 1e-12);
  }
  return ac;
}

/** The tempo within 1.8 BPM of the scan's winner whose beat and double beat fit the curve best. */
function refine(b: Float64Array, centre: number, fr: number): number {
  let best = centre;
  let bestScore = -Infinity;
  for (let n = centre - 1.8; n <= centre + 1.8 + 1e-6; n += 0.1) {
    const w = (2 * Math.PI * n) / (60 * fr);
    let re1 = 0;
    let im1 = 0;
    let re2 = 0;
    let im2 = 0;
    for (let k = 0; k < b.length; k++) {
      if (b[k] === 0) continue;
      re1 += b[k] * Math.cos(w * k);
      im1 += b[k] * Math.sin(w * k);
      re2 += b[k] * Math.cos(2 * w * k);
      im2 += b[k] * Math.sin(2 * w * k);
    }
    const score = Math.hypot(re1, im1) + 0.35 * Math.hypot(re2, im2);
    if (score > bestScore) {
      bestScore = score;
      best = n;
    }
  }
  return best;
}

// Finds the kick drum of a track: hits in a bass track (bleed to remove) or in a full song, and
// when the kick repeats regularly an averaged kick waveform with every place it occurs.
import type { KickHit, KickInfo, KickMatch, KickPattern } from '../model/kick-records';
import { onePoleLowPass, plainGoertzelPower } from '../dsp/signal-helpers';

/** Energy of data[start .. start + length - 1]; a window reaching past either end is clipped. */
export type WindowEnergy = (start: number, length: number) => number;

/** Scores the template against the data at one index. */
type Matcher = (index: number) => KickMatch;

interface LowBand {
  data: Float32Array;
  sampleRate: number;
}

/** The frequency among 35, 40, ..., 180 Hz with the most energy in x[start .. start + length - 1]. */
export function dominantFrequency(x: Float32Array, start: number, length: number, rate: number): number {
  const n = Math.max(0, Math.min(x.length, start + length) - start);
  // A 5 ms linear fade in and out keeps the segment's edges from smearing the spectrum.
  const fade = 0.005 * rate;
  const weighted = new Float64Array(n);
  for (let j = 0; j < n; j++) weighted[j] = x[start + j] * Math.min(1, j / fade, (n - j) / fade);
  let best = 0;
  let bestPower = 0;
  for (let f = 35; f <= 180; f += 5) {
    const power = plainGoertzelPower(weighted, n, f, rate);
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

/**
 * Kick onsets of one channel: a sharp rise of the sub-185 Hz energy that is loud enough, has died
 * down 70 to 100 ms later, and whose pitch falls from the click to the body (a bass note's does not).
 */
export function detectKickOnsets(x: Float32Array, rate: number, mixMode: boolean): KickHit[] {
  const hop = Math.round(rate * 0.01);
  // The 185 Hz low-pass is run once for the frame energies; its state at every frame start is kept
  // so the few frames that reach the pitch test are filtered again, not a whole track held filtered.
  const c = 1 - Math.exp((-2 * Math.PI * 185) / rate);
  const frames = Math.ceil(x.length / hop);
  const e = new Float32Array(frames);
  const states = new Float64Array(frames);
  let state = x.length > 0 ? x[0] : 0;
  for (let k = 0; k < frames; k++) {
    states[k] = state;
    const end = Math.min(x.length, (k + 1) * hop);
    let sum = 0;
    for (let i = k * hop; i < end; i++) {
      state += c * (x[i] - state);
      const y = Math.fround(state);
      sum += y * y;
    }
    e[k] = sum / hop;
  }
  const segment = new Float32Array(10 * hop);
  const lowPassed = (k: number): Float32Array => {
    let s = states[k];
    const first = k * hop;
    const end = Math.min(x.length, first + segment.length);
    for (let i = first; i < end; i++) {
      s += c * (x[i] - s);
      segment[i - first] = s;
    }
    return segment.subarray(0, end - first);
  };

  const rise = mixMode ? 1.55 : 2.6;
  const fall = mixMode ? 1.2 : 1.27;
  const duration = x.length / rate;
  const hits: KickHit[] = [];
  const at = (k: number): number => (k >= 0 ? e[k] : 0);
  let k = 0;
  while (k + 10 < frames) {
    const before = Math.max(1.2e-4, at(k - 1), at(k - 2), at(k - 3));
    const peak = Math.max(e[k], e[k + 1], e[k + 2]);
    const late = Math.max(e[k + 7], e[k + 8], e[k + 9]);
    const lateLimit = mixMode ? 1.75 * before + 0.32 * peak : Math.max(1.8 * before, 0.48 * peak);
    if (e[k] < before * rise || peak < 9e-4 || late > lateLimit) {
      k++;
      continue;
    }
    const y = lowPassed(k);
    const click = dominantFrequency(y, 0, 3 * hop, rate);
    const body = click < 70 ? 0 : dominantFrequency(y, 4 * hop, 6 * hop, rate);
    if (click < 70 || body < 35 || click < body * fall) {
      k++;
      continue;
    }
    const start = (k * hop) / rate;
    hits.push({ start, end: Math.min(duration, start + 0.14) });
    k += 12;
  }
  return hits;
}

/** Kick hits of all channels, sorted, overlapping ones merged. */
export function detectKicks(channels: readonly Float32Array[], rate: number, mixMode = false): KickHit[] {
  const all = channels.flatMap((channel) => detectKickOnsets(channel, rate, mixMode));
  all.sort((a, b) => a.start - b.start);
  const merged: KickHit[] = [];
  for (const hit of all) {
    const last = merged[merged.length - 1];
    if (last !== undefined && hit.start < last.end) last.end = Math.max(last.end, hit.end);
    else merged.push({ ...hit });
  }
  return merged;
}

/** Mix-mode kick hits, with the channels first reduced to at most 8,000 Hz. */
export function detectKickRegions(channels: readonly Float32Array[], rate: number): KickHit[] {
  const n = Math.ceil(rate / 8000);
  if (n <= 1) return detectKicks(channels, rate, true);
  const reduced = channels.map((channel) => {
    const out = new Float32Array(Math.floor(channel.length / n));
    for (let i = 0; i < out.length; i++) {
      let sum = 0;
      for (let j = 0; j < n; j++) sum += channel[i * n + j];
      out[i] = sum / n;
    }
    return out;
  });
  return detectKicks(reduced, rate / n, true);
}

/** The channels' mean reduced to about 1,000 Hz and low-passed at 160 Hz. */
export function lowBandSignal(channels: readonly Float32Array[], rate: number): LowBand {
  const n = Math.max(1, Math.round(rate / 1000));
  const sampleRate = rate / n;
  const length = channels.length > 0 ? Math.floor(channels[0].length / n) : 0;
  const data = new Float32Array(length);
  const divisor = n * channels.length;
  for (let i = 0; i < length; i++) {
    let sum = 0;
    for (const channel of channels) {
      const end = Math.min(channel.length, (i + 1) * n);
      for (let j = i * n; j < end; j++) sum += channel[j];
    }
    data[i] = sum / divisor;
  }
  return { data: onePoleLowPass(data, sampleRate, 160, 0), sampleRate };
}

/** Window energies by double-precision prefix sums; both ends of a window are clamped to the data. */
export function windowEnergy(data: Float32Array): WindowEnergy {
  const n = data.length;
  const prefix = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) prefix[i + 1] = prefix[i] + data[i] * data[i];
  return (start, length) => {
    const lo = Math.min(n, Math.max(0, start));
    const hi = Math.min(n, Math.max(0, start + length));
    return hi > lo ? prefix[hi] - prefix[lo] : 0;
  };
}

function templateMatcher(data: Float32Array, template: Float32Array, energy: WindowEnergy): Matcher {
  const length = template.length;
  let t = 0;
  for (let j = 0; j < length; j++) t += template[j] * template[j];
  return (index) => {
    const w = energy(index, length);
    if (t === 0 || w === 0) return { index, score: 0, scale: 0 };
    const end = Math.min(length, data.length - index);
    let c = 0;
    for (let j = 0; j < end; j++) c += data[index + j] * template[j];
    return { index, score: c / Math.sqrt(w * t), scale: c / t };
  };
}

/** The best match of each cluster of places where the template fits an onset. */
function matchTemplate(matcher: Matcher, energy: WindowEnergy, count: number, r: number): KickMatch[] {
  const spacing = Math.round(0.105 * r);
  const w = Math.round(0.024 * r);
  const matches: KickMatch[] = [];
  for (let i = 0; i < count; i++) {
    // The onset test is cheap and rejects most places, so it runs before the correlation.
    if (energy(i, w) < 1.24 * energy(i - w, w)) continue;
    const m = matcher(i);
    if (m.score < 0.73 || m.scale < 0.24) continue;
    const last = matches[matches.length - 1];
    if (last === undefined || i - last.index >= spacing) matches.push(m);
    else if (m.score > last.score) matches[matches.length - 1] = m;
  }
  return matches;
}

interface Periodicity {
  period: number;
  phase: number;
  strength: number;
}

/** The half-beat period and phase (in samples) that the matches follow, over 65 to 185 BPM. */
function kickPeriodicity(matches: readonly KickMatch[], r: number): Periodicity | undefined {
  const count = matches.length;
  if (count < 12) return undefined;
  let best: Periodicity | undefined;
  for (let b = 65; b <= 185; b += 0.025) {
    const p = (30 * r) / b;
    const w = (2 * Math.PI) / p;
    let c = 0;
    let s = 0;
    for (const m of matches) {
      c += Math.cos(w * m.index);
      s += Math.sin(w * m.index);
    }
    const strength = Math.hypot(c, s) / count;
    if (strength >= 0.78 && (best === undefined || strength > best.strength)) {
      best = { period: p, phase: (Math.atan2(s, c) / (2 * Math.PI)) * p, strength };
    }
  }
  return best;
}

/** Adds a match at every beat of the hits' periodicity that has none, when the kick is there. */
function fillKickGaps(hits: KickMatch[], matcher: Matcher, energy: WindowEnergy, count: number, r: number): void {
  const periodicity = kickPeriodicity(hits, r);
  if (periodicity === undefined) return;
  const w = Math.round(0.024 * r);
  const near = 0.065 * r;
  for (let t = periodicity.phase; t < count; t += periodicity.period) {
    if (hits.some((hit) => Math.abs(hit.index - t) <= near)) continue;
    const centre = Math.round(t);
    let found: KickMatch | undefined;
    for (let i = Math.max(0, centre - w); i < Math.min(count, centre + w); i++) {
      const m = matcher(i);
      if (m.scale < 0.17 || m.score < 0.49) continue;
      if (energy(i, w) / Math.max(1e-5, energy(i - w, w)) < 1.23) continue;
      if (found === undefined || m.score > found.score) found = m;
    }
    if (found !== undefined) hits.push(found);
  }
}

/** The averaged kick and its occurrences, or undefined when no regular kick is found. */
export function kickPattern(channels: readonly Float32Array[], rate: number, regions: readonly KickHit[]): KickPattern | undefined {
  if (regions.length < 3) return undefined;
  return patternOf(lowBandSignal(channels, rate), regions);
}

function patternOf(band: LowBand, regions: readonly KickHit[]): KickPattern | undefined {
  if (regions.length < 3) return undefined;
  const { data, sampleRate: r } = band;
  const energy = windowEnergy(data);
  const a = Math.round(0.04 * r);
  const length = Math.round(0.136 * r);
  const count = data.length - length;

  const ratio = (i: number): number => energy(i, a) / (energy(i - a, a) + 0.001);
  const onsets = regions
    .map((region) => Math.round(region.start * r))
    .filter((i) => a <= i && i < count)
    .map((i) => ({ i, ratio: ratio(i) }))
    .sort((x, y) => y.ratio - x.ratio)
    .map((o) => o.i);

  let reference: { index: number; matcher: Matcher; matches: KickMatch[] } | undefined;
  for (const i of onsets.slice(0, 10)) {
    const matcher = templateMatcher(data, data.slice(i, i + a), energy);
    const matches = matchTemplate(matcher, energy, count, r);
    if (reference === undefined || matches.length > reference.matches.length) reference = { index: i, matcher, matches };
  }
  if (reference === undefined || reference.matches.length < 3) return undefined;

  const good = reference.matches.filter((m) => m.score >= 0.83 && m.scale >= 0.48).slice(0, 32);
  if (good.length < 3) return undefined;
  const averaged = new Float32Array(length);
  for (let j = 0; j < length; j++) {
    let sum = 0;
    for (const m of good) sum += data[m.index + j] / (m.scale * good.length);
    averaged[j] = sum;
  }

  const hits = reference.matches.slice();
  const near = 0.065 * r;
  const referenceEnergy = energy(reference.index, a);
  for (const i of onsets) {
    if (hits.some((hit) => Math.abs(hit.index - i) < near)) continue;
    const scale = referenceEnergy > 0 ? Math.sqrt(energy(i, a) / referenceEnergy) : 0;
    hits.push({ index: i, score: 1, scale });
  }
  fillKickGaps(hits, reference.matcher, energy, count, r);
  return { hits, averaged, sampleRate: r };
}

/** The kick's body pitch as MIDI 28..48, or undefined without a clear tone in that range. */
export function kickPitch(template: Float32Array, rate: number): number | undefined {
  const skip = Math.min(template.length, Math.round(0.024 * rate));
  const n = template.length - skip;
  if (n < Math.round(0.06 * rate)) return undefined;
  let mean = 0;
  for (let t = 0; t < n; t++) mean += template[skip + t];
  mean /= n;
  const y = new Float64Array(n);
  let energy = 0;
  for (let t = 0; t < n; t++) {
    const hann = n > 1 ? 0.5 - 0.5 * Math.cos((2 * Math.PI * t) / (n - 1)) : 1;
    y[t] = (template[skip + t] - mean) * hann;
    energy += y[t] * y[t];
  }
  if (energy < 1e-10) return undefined;
  let bestFreq = 0;
  let bestPower = -Infinity;
  for (let k = 0; k <= 148; k++) {
    const f = 36 + 0.5 * k;
    const power = plainGoertzelPower(y, n, f, rate);
    if (power > bestPower) {
      bestPower = power;
      bestFreq = f;
    }
  }
  if (bestPower < 0.09 * n * energy) return undefined;
  const midi = Math.round(69 + 12 * Math.log2(bestFreq / 440));
  return midi >= 28 && midi <= 48 ? midi : undefined;
}

/** The middle value, the mean of the two middle ones for an even count, 0 for none. */
export function median(values: readonly number[]): number {
  const n = values.length;
  if (n === 0) return 0;
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = n >> 1;
  return n % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** The kick of a full song, backing or kick stem, or null when it has none. */
export function analyseKick(channels: readonly Float32Array[], rate: number): KickInfo | null {
  const regions = detectKickRegions(channels, rate);
  if (regions.length === 0) return null;
  const band = lowBandSignal(channels, rate);
  const pattern = patternOf(band, regions);
  const { data, sampleRate: r } = band;
  const energy = windowEnergy(data);
  const w = Math.round(0.065 * r);

  const times =
    pattern !== undefined
      ? pattern.hits.map((m) => m.index / r).sort((a, b) => a - b)
      : regions.map((region) => region.start);
  const hits: KickHit[] = times.map((start, i) => ({
    start,
    end: i + 1 < times.length ? Math.min(start + 0.14, times[i + 1]) : start + 0.14,
  }));

  const rises: number[] = [];
  for (const time of times) {
    const i = Math.round(time * r);
    const rise = Math.sqrt(Math.max(0, energy(i, w) - energy(i - w, w)) / w);
    if (rise > 1e-4) rises.push(rise);
  }
  const level = median(rises);
  if (level === 0) return null;
  const levelDb = 20 * Math.log10(level);
  if (pattern === undefined) return { hits, levelDb, calibration: 1 };

  const head = Math.min(pattern.averaged.length, Math.round(0.065 * r));
  let sum = 0;
  for (let j = 0; j < head; j++) sum += pattern.averaged[j] * pattern.averaged[j];
  const templateRms = head > 0 ? Math.sqrt(sum / head) : 0;
  const templateLevel = templateRms * median(pattern.hits.map((m) => Math.min(1.6, m.scale)));
  const calibration = Math.min(2.5, Math.max(0.4, level / Math.max(1e-4, templateLevel)));
  const kickMidi = kickPitch(pattern.averaged, r);
  const info: KickInfo = { hits, pattern, levelDb, calibration };
  if (kickMidi !== undefined) info.kickMidi = kickMidi;
  return info;
}

// Kick bleed in an isolated bass track: a kick's low thump reads as a short bass note, so it is
// subtracted before the analysis and the candidates it still causes are dropped after it.
import { kickPitch } from './kick-analysis';
import type { KickHit } from '../model/kick-records';
import { removeKickBleed } from '../dsp/kick-shaping';
import { frameEnergyInto } from '../dsp/signal-helpers';

// The bass job removes the bleed with the same operation the player uses on its stems.
export { removeKickBleed };

interface KickEvent {
  frame: number;
  anchor: number;
  kickRms: number;
}

/**
 * Learns the shape of the kick's bleed from the kick stem's hits that stand alone in the bass and
 * subtracts it wherever it recurs without a sustained note; returns the kick's pitch when found.
 */
export function subtractKickFromBass(bass: Float32Array, kick: Float32Array, rate: number): number | undefined {
  const hop = Math.round(0.01 * rate);
  if (hop < 4 || bass.length < 20 * hop || kick.length < 20 * hop) return undefined;
  const frames = Math.min(Math.ceil(bass.length / hop), Math.ceil(kick.length / hop));
  const kickE = frameEnergyInto(new Float64Array(frames), kick, hop);
  const bassE = frameEnergyInto(new Float64Array(frames), bass, hop);

  const loud = Array.from(kickE).filter((v) => v > 1e-7).sort((a, b) => a - b);
  if (loud.length === 0) return undefined;
  const k98 = loud[Math.floor((loud.length - 1) * 0.98)];

  const before = Math.round(0.01 * rate);
  const after = Math.round(0.025 * rate);
  const events: KickEvent[] = [];
  for (let k = 2; k + 15 < frames; k++) {
    const e = kickE[k];
    if (e < 0.12 * k98 || e < kickE[k - 1] || e < kickE[k + 1]) continue;
    if (e < 2 * Math.max(1e-7, kickE[k - 2], kickE[k - 3] ?? 0)) continue;
    let anchor = -1;
    const end = Math.min(kick.length, k * hop + after);
    for (let i = Math.max(0, k * hop - before); i < end; i++) if (anchor < 0 || kick[i] > kick[anchor]) anchor = i;
    if (anchor < 0) continue;
    const kickRms = Math.sqrt(Math.max(1e-10, (kickE[k] + kickE[k + 1] + kickE[k + 2]) / 3));
    const last = events[events.length - 1];
    if (last === undefined || k - last.frame >= 11) events.push({ frame: k, anchor, kickRms });
    else if (kickRms > last.kickRms) events[events.length - 1] = { frame: k, anchor, kickRms };
  }
  if (events.length === 0) return undefined;

  const pre = Math.round(0.01 * rate);
  const length = Math.round(0.13 * rate);
  const inside = (signal: Float32Array, event: KickEvent): boolean =>
    event.anchor - pre >= 0 && event.anchor - pre + length <= signal.length;

  const loudest = events
    .filter((event) => inside(kick, event))
    .sort((a, b) => b.kickRms - a.kickRms)
    .slice(0, 32);
  let kickMidi: number | undefined;
  if (loudest.length >= 2) {
    const template = new Float32Array(length);
    for (let j = 0; j < length; j++) {
      let sum = 0;
      for (const event of loudest) sum += kick[event.anchor - pre + j] / event.kickRms;
      template[j] = sum / loudest.length;
    }
    kickMidi = kickPitch(template, rate);
  }

  const at = (k: number): number => (k >= 0 && k < frames ? bassE[k] : 0);
  const peakAt = (f: number): number => Math.max(at(f), at(f + 1), at(f + 2), at(f + 3));
  const tailAt = (f: number): number => (at(f + 12) + at(f + 13) + at(f + 14) + at(f + 15)) / 4;
  const isolated = events.filter((event) => {
    if (!inside(bass, event)) return false;
    const f = event.frame;
    const peak = peakAt(f);
    const lead = (at(f - 4) + at(f - 3) + at(f - 2)) / 3;
    return peak > 1e-7 && lead < 0.15 * peak && tailAt(f) < 0.16 * peak;
  });
  if (isolated.length === 0) return kickMidi;

  const used = isolated.slice(0, 24);
  const bleed = new Float32Array(length);
  let bleedEnergy = 0;
  for (let j = 0; j < length; j++) {
    let sum = 0;
    for (const event of used) sum += bass[event.anchor - pre + j] / (event.kickRms * used.length);
    bleed[j] = sum;
    bleedEnergy += sum * sum;
  }
  kickMidi = kickPitch(bleed, rate) ?? kickMidi;

  if (isolated.length < 3 || bleedEnergy <= 1e-9) return kickMidi;
  const rampIn = Math.max(1, Math.round(0.006 * rate));
  const rampOut = Math.max(1, Math.round(0.03 * rate));
  for (const event of events) {
    if (!inside(bass, event)) continue;
    // A bass that still sounds 120-160 ms later is a real note: the kick stays under it.
    if (tailAt(event.frame) >= 0.25 * peakAt(event.frame)) continue;
    const s = event.anchor - pre;
    let c = 0;
    let d = 0;
    for (let j = 0; j < length; j++) {
      c += bass[s + j] * bleed[j];
      d += bass[s + j] * bass[s + j];
    }
    if (c / Math.sqrt(d * bleedEnergy + 1e-12) < 0.68) continue;
    const gain = Math.min(1.25 * event.kickRms, Math.max(0, c / bleedEnergy));
    for (let j = 0; j < length; j++) bass[s + j] -= gain * Math.min(1, j / rampIn, (length - j) / rampOut) * bleed[j];
  }
  return kickMidi;
}

/** Mean-square energy of `frames` frames; samples beyond the signal's end count as 0. */
/** The fields of a candidate that the kick rules read. */
interface Span {
  midi: number;
  start: number;
  end: number;
}

/**
 * Drops short candidates that sit on a kick hit (the kick's own thump) and rejoins a held note
 * that a kick interrupted. Kept candidates are copies; the inputs are not changed.
 */
export function dropKickCandidates<C extends Span>(candidates: readonly C[], hits: readonly KickHit[]): C[] {
  if (hits.length === 0) return candidates.slice();
  const kept: C[] = [];
  let h = 0;
  for (const candidate of candidates) {
    while (h < hits.length && hits[h].end + 0.04 < candidate.start) h++;
    const hit = hits[h];
    if (hit !== undefined && candidate.start >= hit.start - 0.035 && candidate.start <= hit.end + 0.04) {
      const last = kept[kept.length - 1];
      if (last !== undefined && last.midi === candidate.midi && last.end >= hit.start - 0.035) {
        last.end = candidate.end;
        continue;
      }
      if (candidate.end <= hit.end + 0.04 && candidate.end - candidate.start <= 0.16) continue;
    }
    kept.push({ ...candidate });
  }
  return kept;
}

// The bass analysis proper: 10 ms frames at half the decode rate, a pitch per frame with small gaps
// repaired, band energies and onset strength, and segmentation into note candidates with the
// measurements the note selection decides on.
import type { AnalysisSource, BassAnalysis, NoteCandidate } from '../model/analysis-records';
import { highestMidi, lowestMidi } from '../model/bass-model';
import { detectPitch, midiFromHz } from './pitch-detector';
import { subtractKickFromBass } from './kick-removal';
import { releaseArrays } from '../dsp/release-memory';
import {
  bandEnergy,
  foldAndHalve,
  frameEnergy,
  goertzelPower,
  powerDb,
  quantile,
  zeroPhaseLowPass,
} from '../dsp/signal-helpers';

/** Called after each stage with its name; lets a benchmark time the stages. */
export type StageMark = (stage: string) => void;

export interface FramePitches {
  /** MIDI number per frame, 0 = no pitch. */
  pitch: Int16Array;
  /** Autocorrelation at the found period, 0 where there is no pitch. */
  confidence: Float32Array;
}

/** What the per-frame pitch search reads; each frame is independent of the others. */
export interface PitchInput {
  bass: Float32Array;
  /** The signal read in low-band frames of a separated bass (`bass` itself otherwise). */
  pitchSource: Float32Array;
  energy: Float32Array;
  low: Float32Array;
  mid: Float32Array;
  a: number;
  hop: number;
  dsp: boolean;
  /** Frames at or under this energy are silence. */
  gate: number;
}

/**
 * A computation that stops once at its per-frame pitch search: it yields what the search reads and
 * goes on with the pitches of every frame, before gap repair. Whoever drives it may search in one
 * piece or spread the frames over workers; the result is the same.
 */
export type PitchSteps<T> = Generator<PitchInput, T, FramePitches>;

/** Drives `steps` to its end, searching the pitches here in one piece. */
export function runPitchSteps<T>(steps: PitchSteps<T>): T {
  let step = steps.next();
  while (!step.done) step = steps.next(measureFramePitches(step.value, 0, step.value.energy.length));
  return step.value;
}

/** Candidates and reference levels of a bass track; `suggestedMaxMidi` is left to the caller. */
export function analyseBass(
  channels: readonly Float32Array[],
  sampleRate: number,
  source: AnalysisSource,
  kickChannels?: readonly Float32Array[],
  mark: StageMark = () => {},
): BassAnalysis {
  return runPitchSteps(analyseBassSteps(channels, sampleRate, source, kickChannels, mark));
}

/** `analyseBass` as steps that stop at the pitch search. */
export function* analyseBassSteps(
  channels: readonly Float32Array[],
  sampleRate: number,
  source: AnalysisSource,
  kickChannels?: readonly Float32Array[],
  mark: StageMark = () => {},
): PitchSteps<BassAnalysis> {
  if (channels.length === 0) throw new Error('no channels');
  const duration = channels[0].length / sampleRate;
  const bass = foldAndHalve(channels);
  const a = sampleRate / 2;
  const hop = Math.round(a * 0.01);
  if (!(hop >= 1)) throw new Error('sample rate too low for 10 ms frames');
  mark('fold');

  let kickFrames: Float32Array | undefined;
  let k98 = 0;
  let kickRef: number | undefined;
  let kickMidi: number | undefined;
  if (kickChannels !== undefined && kickChannels.length > 0) {
    const kick = foldAndHalve(kickChannels);
    kickMidi = subtractKickFromBass(bass, kick, a);
    kickFrames = frameEnergy(kick, hop);
    // The worker goes on with other requests during the pitch search and collects only while it
    // works: anything dropped but held past a collection stays until a full one, which an idle
    // worker may never make. The track-long signals are given back here and below instead.
    releaseArrays(kick);
    const loud = kickFrames.filter((v) => v > 1e-7);
    if (loud.length > 0) {
      k98 = quantile(loud, 0.98);
      kickRef = powerDb(k98);
    }
    mark('kick stem');
  }

  const dsp = source === 'dsp';
  // A separated bass carries bleed of higher instruments; its pitch is read below 210 Hz.
  const pitchSource = dsp ? zeroPhaseLowPass(bass, a, 210) : bass;
  const energy = frameEnergy(bass, hop);
  const frames = energy.length;
  const smooth = new Float32Array(frames);
  for (let t = 0; t < frames; t++) {
    const before = t > 0 ? energy[t - 1] : energy[t];
    const after = t + 1 < frames ? energy[t + 1] : energy[t];
    smooth[t] = (before + energy[t] + after) / 3;
  }
  const core = bandEnergy(bass, a, hop, 35, 105);
  const low = bandEnergy(bass, a, hop, 35, 150);
  const mid = bandEnergy(bass, a, hop, 180, 500);
  mark('band energies');

  const section = sectionSignal(energy, core, low, mid, kickFrames, k98);
  const onset = onsetStrength(smooth, low);
  mark('onset strength');
  const input: PitchInput = { bass, pitchSource, energy, low, mid, a, hop, dsp, gate: silenceGate(energy) };
  const { pitch, confidence } = yield input;
  repairPitchGaps(pitch, confidence, energy, smooth, input.gate);
  mark('frame pitches');

  const candidates: NoteCandidate[] = [];
  const emit = (from: number, to: number): void => {
    const p = pitch[from];
    const candidate: NoteCandidate = {
      midi: p,
      start: (from * hop) / a,
      end: Math.min((to * hop) / a, duration),
      confidence: Math.min(1, quantile(confidence.subarray(from, to), 0.5)),
      rmsDb: powerDb(quantile(energy.subarray(from, to), 0.7)),
      lowDb: powerDb(quantile(low.subarray(from, to), 0.7)),
      midDb: powerDb(quantile(mid.subarray(from, to), 0.7)),
      coreDb: powerDb(quantile(core.subarray(Math.max(0, from - 15), to + 15), 0.8)),
      attack: largest(onset, Math.max(0, from - 2), from + 4),
      octaveSupport: octaveSupport(bass, a, from * hop, Math.min(to * hop, bass.length), p),
      sectionDb: powerDb(quantile(section.subarray(Math.max(0, from - 150), Math.min(frames, to + 150)), 0.78)),
    };
    if (kickFrames !== undefined) {
      candidate.kickDb = powerDb(largest(kickFrames, Math.max(0, from - 2), Math.min(kickFrames.length, from + 9)));
      const tailFrom = from + 9;
      const tailTo = Math.min(frames, to);
      if (tailTo - tailFrom >= 3) {
        let sum = 0;
        for (let j = tailFrom; j < tailTo; j++) sum += energy[j];
        candidate.tailDb = powerDb(sum / (tailTo - tailFrom));
      }
    }
    candidates.push(candidate);
  };

  for (const [from, to] of segmentRuns(pitch, smooth, onset)) emit(from, to);
  mark('candidates');
  releaseArrays(bass, pitchSource);

  const analysis: BassAnalysis = {
    version: 1,
    source,
    candidates,
    rmsRef: reference(energy, 1e-6),
    lowRef: reference(low, 1e-6),
    coreRef: reference(core, 1e-6),
  };
  if (kickRef !== undefined) analysis.kickRef = kickRef;
  if (kickMidi !== undefined) analysis.kickMidi = kickMidi;
  return analysis;
}

/**
 * Runs of equal frame pitch as [first, end) frame ranges with a pitch and at least 3 frames (30 ms).
 * A held note plucked again is split: at least 110 ms into the run, after the level fell below 30 %
 * of the run's peak, at an onset of at least 0.55 where the level rises past 2.4 times that dip.
 */
export function segmentRuns(pitch: Int16Array, smooth: Float32Array, onset: Float32Array): Array<[number, number]> {
  const frames = pitch.length;
  const runs: Array<[number, number]> = [];
  if (frames === 0) return runs;
  let d = 0;
  let peak = smooth[0];
  let dip = peak;
  for (let e = 1; e <= frames; e++) {
    const same = e < frames && pitch[e] === pitch[d];
    const r = e < frames ? smooth[e] : 0;
    const reattack =
      same &&
      pitch[d] > 0 &&
      e - d >= 11 &&
      onset[e] >= 0.55 &&
      onset[e] >= onset[e - 1] &&
      onset[e] >= (e + 1 < frames ? onset[e + 1] : 0) &&
      dip < 0.3 * peak &&
      r > 2.4 * dip;
    if (same && !reattack) {
      if (r > peak) peak = dip = r;
      else if (r < dip) dip = r;
      continue;
    }
    if (pitch[d] !== 0 && e - d >= 3) runs.push([d, e]);
    d = e;
    peak = dip = r;
  }
  return runs;
}

/** dB of the 90th percentile of the values above `floor`; -120 when there are none. */
function reference(values: Float32Array, floor: number): number {
  return powerDb(quantile(values.filter((v) => v > floor), 0.9));
}

/** The largest of values[from .. to - 1] (clipped); 0 for an empty range. */
function largest(values: Float32Array, from: number, to: number): number {
  let best = 0;
  let any = false;
  for (let j = from; j < Math.min(to, values.length); j++) {
    if (!any || values[j] > best) best = values[j];
    any = true;
  }
  return best;
}

/**
 * The level of the bass section around each frame. Frames where the 180-500 Hz band dominates count
 * as silent; around a kick the level is taken 90 ms later, when a real bass note still sounds there.
 */
function sectionSignal(
  energy: Float32Array,
  core: Float32Array,
  low: Float32Array,
  mid: Float32Array,
  kickFrames: Float32Array | undefined,
  k98: number,
): Float32Array {
  const frames = energy.length;
  const marked = new Uint8Array(frames);
  if (kickFrames !== undefined && k98 > 0) {
    for (let e = 0; e < kickFrames.length; e++) {
      if (kickFrames[e] < 0.05 * k98) continue;
      for (let t = Math.max(0, e - 1); t <= Math.min(frames - 1, e + 8); t++) marked[t] = 1;
    }
  }
  const section = new Float32Array(frames);
  for (let t = 0; t < frames; t++) {
    if (low[t] <= 0.35 * mid[t]) continue;
    if (!marked[t]) {
      section[t] = 0.65 * core[t] + 0.35 * low[t];
      continue;
    }
    const n = Math.min(frames - 1, t + 9);
    if (energy[n] > 0.35 * energy[t] && low[n] > 0.5 * mid[n]) section[t] = 0.65 * core[n] + 0.35 * low[n];
  }
  return section;
}

/** Per-frame onset strength in 0..1: the rise of a low-weighted level over the last 30 ms. */
export function onsetStrength(smooth: Float32Array, low: Float32Array): Float32Array {
  const frames = smooth.length;
  const level = new Float64Array(frames);
  for (let t = 0; t < frames; t++) level[t] = Math.log(1 + 100 * Math.sqrt((0.4 * smooth[t] + 2.6 * low[t]) / 3));
  const rise = new Float64Array(frames);
  const at = (t: number): number => (t >= 0 ? level[t] : 0);
  for (let t = 0; t < frames; t++) rise[t] = Math.max(0, level[t] - Math.min(at(t - 1), at(t - 2), at(t - 3)));
  const ref = Math.max(0.05, quantile(rise.filter((v) => v > 0.005), 0.95));
  const onset = new Float32Array(frames);
  for (let t = 0; t < frames; t++) onset[t] = Math.min(1, rise[t] / ref);
  return onset;
}

/** Frames at or under this energy are silence: 1e-4 of the loudest frame, at least 1e-8. */
function silenceGate(energy: Float32Array): number {
  let loudest = 0;
  for (let t = 0; t < energy.length; t++) loudest = Math.max(loudest, energy[t]);
  return Math.max(1e-8, 1e-4 * loudest);
}

/**
 * Pitch and confidence of the frames `from` to `to` - 1 (indexed from `from`), without gap repair.
 * Every frame reads only the input, so any split of the frames gives the same values.
 */
export function measureFramePitches(input: PitchInput, from: number, to: number): FramePitches {
  const { bass, pitchSource, energy, low, mid, a, hop, dsp, gate } = input;
  const width = Math.round(a * (dsp ? 0.068 : 0.064));
  const scratch = new Float32Array(Math.ceil(a / 37) + 1);
  const window = new Float32Array(width);
  const pitch = new Int16Array(to - from);
  const confidence = new Float32Array(to - from);
  const offset = Math.floor((hop - width) / 2);

  for (let t = from; t < to; t++) {
    if (energy[t] <= gate) continue;
    const signal = dsp && low[t] > 0.7 * mid[t] ? pitchSource : bass;
    const first = t * hop + offset;
    let mean = 0;
    for (let j = 0; j < width; j++) {
      const i = first + j;
      const v = i >= 0 && i < signal.length ? signal[i] : 0;
      window[j] = v;
      mean += v;
    }
    mean /= width;
    for (let j = 0; j < width; j++) window[j] -= mean;
    const hz = detectPitch(window, a, scratch);
    if (hz === null) continue;
    const midi = Math.round(midiFromHz(hz));
    if (midi < lowestMidi || midi > highestMidi) continue;
    pitch[t - from] = midi;
    confidence[t - from] = scratch[Math.round(a / hz)] ?? 0;
  }
  return { pitch, confidence };
}

/**
 * Fills gaps of 1 to 5 frames inside a held pitch, in place. A single stray frame is repaired
 * whatever its pitch (an octave error inside a held note); longer gaps only when they are unvoiced
 * or a semitone off and the level has not jumped. Frames at or under `gate` are silence, never filled.
 */
export function repairPitchGaps(pitch: Int16Array, confidence: Float32Array, energy: Float32Array, smooth: Float32Array, gate: number): void {
  const frames = pitch.length;
  // Shorter gaps first, so their repairs are visible to the passes for longer ones.
  for (let gap = 1; gap <= 5; gap++) {
    for (let t = 1; t + gap < frames; t++) {
      const n = pitch[t - 1];
      if (n === 0 || pitch[t + gap] !== n) continue;
      // Longer gaps only when the level has not jumped: a louder note after it is a new pluck.
      if (gap > 1 && smooth[t + gap] > 1.25 * smooth[t - 1]) continue;
      let fill = true;
      for (let j = t; j < t + gap && fill; j++) {
        const p = pitch[j];
        fill = energy[j] > gate && p !== n && (gap === 1 || p === 0 || Math.abs(p - n) <= 1);
      }
      if (!fill) continue;
      const bridge = Math.min(confidence[t - 1], confidence[t + gap]);
      for (let j = t; j < t + gap; j++) {
        pitch[j] = n;
        confidence[j] = Math.max(confidence[j], bridge);
      }
    }
  }
}

/** How strongly the stretch s0..s1 sounds like the octave below `midi`: odd against even harmonics of half its frequency. */
export function octaveSupport(bass: Float32Array, a: number, s0: number, s1: number, midi: number): number {
  if (midi - 12 < lowestMidi) return 0;
  const f = 220 * 2 ** ((midi - 69) / 12);
  const length = Math.min(s1 - s0, Math.round(0.14 * a));
  if (length * f < 2.3 * a) return 0;
  const c = s0 + Math.floor((s1 - s0 - length) / 2);
  const power = (hz: number): number => goertzelPower(bass, c, length, a, hz);
  const odd = power(f) + 0.6 * power(3 * f);
  const even = power(2 * f) + 0.6 * power(4 * f);
  return odd / (odd + even + 1e-12);
}

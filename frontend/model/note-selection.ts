// Which analysed candidates become the notes the user sees, under a register ceiling and a
// simplification amount. Every threshold is a linear function of the simplification, so the slider
// re-runs the selection on the stored analysis without re-analysing the audio. Hand edits are kept as
// removed and inserted spans and replayed over every re-selection, so they survive slider moves.
// The transcription worker runs the same selection for the first notes of a bass job.

import type { AnalysisSource, BassAnalysis, NoteCandidate } from './analysis-records';
import { highestMidi, lowestMidi, type Note } from './bass-model';

/** The user's note filter over a stored analysis. */
export interface NoteFilterSettings {
  /** Register ceiling, `lowestCeiling`..64; 64 means no limit. */
  maxMidi: number;
  /** 0 = full detail .. 1 = essentials; the slider moves in steps of 0.05. */
  simplify: number;
}

/** Hand edits: notes as they were before a delete or change, and notes as they are after an add or change. */
export interface NoteEdits {
  removed: Note[];
  inserted: Note[];
}

/** What the session keeps while its notes come from an analysed bass track. */
export interface NoteFilterState {
  analysis: BassAnalysis;
  settings: NoteFilterSettings;
  edits: NoteEdits;
}

/** The open D string + 2: the lowest ceiling the user may set. */
export const lowestCeiling = 40;

/** The open G string + 12: the ceiling for a separated bass, whose top is mostly bleed. */
const dspCeiling = 55;

/** Tolerance for thresholds that frame times (multiples of 10 ms) meet exactly. */
const slack = 1e-8;

const isDsp = (source: AnalysisSource): boolean => source === 'dsp';
const durationOf = (span: { start: number; end: number }): number => span.end - span.start;

function defaultCeiling(source: AnalysisSource): number {
  return isDsp(source) ? dspCeiling : highestMidi;
}

/** The settings a newly installed analysis starts with. */
export function defaultFilterSettings(source: AnalysisSource, suggested?: number): NoteFilterSettings {
  const maxMidi =
    suggested === undefined || !Number.isFinite(suggested)
      ? defaultCeiling(source)
      : Math.min(highestMidi, Math.max(lowestCeiling, Math.round(suggested)));
  return { maxMidi, simplify: isDsp(source) ? 0.5 : 0.15 };
}

/** The lowest median confidence a candidate needs to be considered at all. */
export function confidenceFloor(source: AnalysisSource, simplify: number): number {
  return (isDsp(source) ? 0.66 : 0.6) + 0.15 * simplify;
}

/**
 * The MIDI number to use for a candidate that may really sound an octave lower: a short octave
 * blip between two notes of the lower pitch, or a note above the ceiling with support for the octave below.
 */
export function foldOctave(
  candidate: NoteCandidate,
  prev: NoteCandidate | undefined,
  next: NoteCandidate | undefined,
  maxMidi: number,
  source: AnalysisSource,
): number {
  const lower = candidate.midi - 12;
  if (lower < lowestMidi || lower > maxMidi) return candidate.midi;
  const blip =
    prev !== undefined &&
    prev.midi === lower &&
    candidate.start - prev.end <= 0.06 &&
    next !== undefined &&
    next.midi === lower &&
    next.start - candidate.end <= 0.06 &&
    durationOf(candidate) <= 0.13 &&
    candidate.octaveSupport >= 0.008;
  if (blip) return lower;
  if (candidate.midi > maxMidi && candidate.octaveSupport >= (isDsp(source) ? 0.015 : 0.08)) return lower;
  return candidate.midi;
}

/** True for a candidate taken to be the kick drum's thump rather than a bass note. */
export function isKickLike(candidate: NoteCandidate, analysis: BassAnalysis, simplify: number): boolean {
  const { kickDb, tailDb } = candidate;
  const { kickRef, kickMidi } = analysis;
  if (kickDb === undefined || kickRef === undefined || kickDb < kickRef - 15) return false;
  let bonus = 0;
  if (kickMidi !== undefined) {
    const distance = Math.abs(candidate.midi - kickMidi);
    if (distance <= 1) bonus = 3;
    else if (distance >= 5) bonus = -2.5;
  }
  const k = kickDb - candidate.rmsDb + bonus;
  const d = durationOf(candidate);
  const shortThump = d <= 0.11 + 0.05 * simplify + slack && k >= -(9 + 4 * simplify);
  const boomyThump =
    d <= 0.24 + slack &&
    k >= -(4 + 4 * simplify) &&
    candidate.midDb < candidate.lowDb - 9 &&
    (tailDb === undefined || tailDb <= candidate.rmsDb - 4.5);
  return shortThump || boomyThump;
}

/** The level tests of a candidate whose pitch after folding is `midi`. */
export function passesLevelGate(candidate: NoteCandidate, midi: number, analysis: BassAnalysis, simplify: number): boolean {
  const s = simplify;
  const c = candidate;
  if (isKickLike(c, analysis, s)) return false;
  const { rmsRef, lowRef, coreRef } = analysis;
  if (!isDsp(analysis.source)) return c.rmsDb >= rmsRef - (40 - 15 * s);

  // The track's 35-105 Hz band carries real weight, so a note without it is bleed.
  const strongCore = coreRef >= rmsRef - 14;
  const clearlyBass = c.confidence >= 0.88 && durationOf(c) >= 0.16 && c.lowDb >= lowRef - 15 && c.lowDb > c.midDb + 3;
  // In a quiet section what sounds is bleed of other instruments.
  const quietSection = c.sectionDb !== undefined && lowRef > -55 && c.sectionDb < lowRef - (20 - 5 * s);
  if (strongCore && quietSection && !clearlyBass) return false;

  const coreOk = c.coreDb >= coreRef - (21 - 10 * s);
  if (midi >= 50) {
    if (strongCore && !coreOk) return false;
    return c.confidence >= 0.85 + 0.07 * s && c.rmsDb >= rmsRef - (16 - 10 * s);
  }
  if (strongCore && !coreOk && c.lowDb - c.midDb < -5) return false;
  const rel = c.lowDb - lowRef;
  return rel >= -35 + 22 * s && (c.lowDb - c.midDb >= -18 + 8 * s || rel >= -14);
}

/** What the final test of a selected note reads. */
export interface SelectedNote extends Note {
  confidence: number;
  attack: number;
}

/** The final test of a selected note after merging: long enough, or short with a firm attack. */
export function keepNote(note: SelectedNote, simplify: number, analysis: BassAnalysis, level: number): boolean {
  const s = simplify;
  const d = durationOf(note);
  if (d >= 0.045 + 0.12 * s - slack) return true;
  return (
    d >= 0.035 + 0.02 * s - slack &&
    note.attack >= 0.36 + 0.33 * s &&
    note.confidence >= confidenceFloor(analysis.source, s) + 0.06 &&
    level >= analysis.rmsRef - (22 - 8 * s)
  );
}

interface Working extends SelectedNote {
  rmsDb: number;
}

function working(candidate: NoteCandidate, midi: number): Working {
  const { start, end, confidence, attack, rmsDb } = candidate;
  return { midi, start, end, confidence, attack, rmsDb };
}

/** The notes shown for `analysis` under `settings`, in time order and not overlapping. Pure. */
export function selectNotes(analysis: BassAnalysis, settings: NoteFilterSettings): Note[] {
  const { maxMidi, simplify: s } = settings;
  const { candidates, source } = analysis;
  const dsp = isDsp(source);
  const floor = confidenceFloor(source, s);
  const gap = dsp ? 0.042 + 0.054 * s : 0.028 + 0.044 * s;
  const attackLimit = 0.35 + 0.3 * s;
  const out: Working[] = [];
  let lastFolded = false;

  for (let i = 0; i < candidates.length; i++) {
    const c = candidates[i]!;
    const f = foldOctave(c, candidates[i - 1], candidates[i + 1], maxMidi, source);
    if (f > maxMidi || c.confidence < floor || !passesLevelGate(c, f, analysis, s)) continue;
    const folded = f < c.midi;
    const p = out.at(-1);
    const d = durationOf(c);

    // A short semitone-off blip just before a note is discarded; the note keeps its own start.
    const glitch =
      dsp &&
      s >= 0.25 &&
      p !== undefined &&
      Math.abs(p.midi - f) === 1 &&
      c.start - p.end <= 0.02 + slack &&
      durationOf(p) <= 0.04 + 0.05 * s &&
      d >= 0.12 &&
      p.rmsDb <= c.rmsDb - 1.5;
    if (glitch) {
      out[out.length - 1] = working(c, f);
      lastFolded = folded;
      continue;
    }

    const mergeGap = folded ? Math.max(0.06, gap) : gap;
    const quieter = dsp && p !== undefined && c.rmsDb <= p.rmsDb - 2.4;
    const sameTone =
      p !== undefined &&
      p.midi === f &&
      c.start - p.end <= mergeGap + slack &&
      (c.attack < attackLimit || quieter || folded || lastFolded);
    const drift =
      dsp &&
      p !== undefined &&
      Math.abs(p.midi - f) === 1 &&
      c.start - p.end <= 0.035 + slack &&
      durationOf(p) >= 0.11 &&
      c.attack < 0.3 &&
      c.rmsDb <= p.rmsDb - 2.4;
    if (p !== undefined && (sameTone || drift)) {
      const dp = durationOf(p);
      p.end = c.end;
      p.confidence = (p.confidence * dp + c.confidence * d) / (dp + d);
      p.rmsDb = Math.max(p.rmsDb, c.rmsDb);
    } else {
      out.push(working(c, f));
    }
    lastFolded = folded;
  }

  return out
    .filter((note) => keepNote(note, s, analysis, note.rmsDb))
    .map(({ start, end, midi }) => ({ start, end, midi }));
}

/** The highest register the track really uses, plus two semitones (40..64). */
export function suggestCeiling(analysis: BassAnalysis): number {
  const { candidates, source } = analysis;
  const dsp = isDsp(source);
  const weights = new Float64Array(highestMidi + 1);
  for (let i = 0; i < candidates.length; i++) {
    const c = candidates[i]!;
    const prev = candidates[i - 1];
    const next = candidates[i + 1];
    const d = durationOf(c);
    const octaveBelow =
      dsp && c.midi - 12 >= lowestMidi && (c.octaveSupport >= 0.015 || (c.midi >= 48 && c.lowDb > c.midDb + 2));
    const f = octaveBelow ? c.midi - 12 : foldOctave(c, prev, next, highestMidi, source);
    if (c.confidence < (dsp ? 0.88 : 0.78) || !passesLevelGate(c, f, analysis, 0.45)) continue;
    if (d < 0.08 && c.attack < 0.65) continue;
    // A short high note standing alone in a separated track is most likely bleed.
    const aloneBefore = prev === undefined || prev.midi <= f - 9 || c.start - prev.end > 0.4;
    const aloneAfter = next === undefined || next.midi <= f - 9 || next.start - c.end > 0.4;
    if (dsp && f >= 46 && d < 0.22 && aloneBefore && aloneAfter) continue;
    weights[f]! += Math.min(0.45, d) * c.confidence;
  }

  const total = weights.reduce((sum, w) => sum + w, 0);
  if (total === 0) return defaultCeiling(source);
  const threshold = dsp ? Math.max(0.14, 0.035 * total) : 0.04;
  let sum = 0;
  for (let f = highestMidi; f >= lowestMidi; f--) {
    sum += weights[f]!;
    if (sum >= threshold) return Math.max(lowestCeiling, Math.min(highestMidi, f + 2));
  }
  return defaultCeiling(source);
}

/** Exactly the same note: equal start, end and pitch. */
export function sameNote(a: Note, b: Note): boolean {
  return a.start === b.start && a.end === b.end && a.midi === b.midi;
}

/**
 * Records one hand edit in place: a delete (old only), an add (new only) or a change (both).
 * Taking back a note the user had inserted leaves no trace.
 */
export function recordEdit(edits: NoteEdits, oldNote: Note | undefined, newNote: Note | undefined): void {
  if (oldNote !== undefined) {
    const index = edits.inserted.findIndex((note) => sameNote(note, oldNote));
    if (index >= 0) edits.inserted.splice(index, 1);
    else edits.removed.push({ ...oldNote });
  }
  if (newNote !== undefined) edits.inserted.push({ ...newNote });
}

/**
 * Replays the edits over selected notes: every part of a note under a removed or inserted span is
 * cut away, the pieces outside keep its pitch, and the inserted notes are added. Returns `notes`
 * itself when there are no edits.
 */
export function applyEdits(notes: Note[], edits: NoteEdits): Note[] {
  if (edits.removed.length === 0 && edits.inserted.length === 0) return notes;
  const byStart = (a: Note, b: Note): number => a.start - b.start;
  const spans = [...edits.removed, ...edits.inserted].sort(byStart);
  const out: Note[] = edits.inserted.map((note) => ({ ...note }));
  let pointer = 0;
  for (const note of notes) {
    let cursor = note.start;
    while (pointer < spans.length && spans[pointer]!.end <= cursor) pointer++;
    for (let k = pointer; k < spans.length && spans[k]!.start < note.end; k++) {
      const span = spans[k]!;
      if (span.start > cursor) out.push({ ...note, start: cursor, end: span.start });
      cursor = Math.max(cursor, span.end);
    }
    if (cursor < note.end) out.push({ ...note, start: cursor, end: note.end });
  }
  return out.sort(byStart);
}

/**
 * The notes a filter state shows on a track of `duration` seconds: the selection without the notes
 * that start at or after the track's end and with every end clipped to it, then the hand edits.
 */
export function filteredNotes(state: NoteFilterState, duration: number): Note[] {
  const selected = selectNotes(state.analysis, state.settings)
    .filter((note) => note.start < duration)
    .map((note) => (note.end > duration ? { ...note, end: duration } : note));
  return applyEdits(selected, state.edits);
}

/** True when both lists hold the same notes in the same order (the session keeps its list otherwise). */
export function sameNoteList(a: readonly Note[], b: readonly Note[]): boolean {
  return a.length === b.length && a.every((note, i) => sameNote(note, b[i]!));
}

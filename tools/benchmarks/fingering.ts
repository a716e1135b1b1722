// Speed of what runs on the page's main thread after every note edit or filter change: the fingering
// of a long line, whole and resumed after an edit of its middle note (the studio's kept search), and
// a full re-selection of the largest analysis a 12-minute track can give.
// Prints the median of several timed runs after a warm-up, in milliseconds.

import type { BassAnalysis, NoteCandidate } from '../../frontend/model/analysis-records';
import type { Note } from '../../frontend/model/bass-model';
import { computePositions, createFingeringSearch } from '../../frontend/model/fingering';
import { filteredNotes, recordEdit, type NoteEdits } from '../../frontend/model/note-selection';

const warmUpRuns = 20;
const timedRuns = 41;
const longestTrackSeconds = 720;


function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

/** A bass line that wanders over the register with rests of varying length, like a real part. */
function bassLine(count: number, next: () => number): Note[] {
  const notes: Note[] = [];
  let time = 0;
  let midi = 40;
  for (let i = 0; i < count; i++) {
    midi = Math.min(64, Math.max(28, midi + Math.round((next() - 0.5) * 10)));
    const start = time + (next() < 0.5 ? 0 : next() * 0.2);
    const end = start + 0.08 + next() * 0.35;
    notes.push({ midi, start, end });
    time = end;
  }
  return notes;
}

/**
 * 24,000 candidates over 12 minutes, the most such a track can give: about 3,000 played notes, each
 * broken into several stretches of steady pitch (a struck onset, then soft continuations), with kick
 * hits under some of them and a few quiet stretches of bleed between.
 */
function largestAnalysis(next: () => number): BassAnalysis {
  const candidates: NoteCandidate[] = [];
  let frame = 0;
  let midi = 40;
  while (candidates.length < 24_000) {
    midi = Math.min(64, Math.max(28, midi + Math.round((next() - 0.5) * 10)));
    const pieces = 4 + Math.floor(next() * 9);
    for (let piece = 0; piece < pieces && candidates.length < 24_000; piece++) {
      const length = 1 + Math.floor(next() * 3);
      const bleed = next() < 0.08;
      candidates.push({
        midi: bleed ? Math.min(64, midi + 12) : midi,
        start: frame * 0.01,
        end: (frame + length) * 0.01,
        confidence: 0.7 + next() * 0.3,
        rmsDb: (bleed ? -45 : -24) + next() * 6,
        lowDb: (bleed ? -50 : -26) + next() * 6,
        midDb: -40 + next() * 6,
        coreDb: -30 + next() * 6,
        attack: piece === 0 ? 0.6 + next() * 0.4 : next() * 0.3,
        octaveSupport: next() * 0.03,
        sectionDb: -28 + next() * 6,
        ...(piece === 0 && next() < 0.3 ? { kickDb: -30 + next() * 10 } : {}),
      });
      frame += length;
    }
    frame += Math.floor(next() * 6);
  }
  return { version: 1, source: 'dsp', candidates, rmsRef: -18, lowRef: -20, coreRef: -26, kickRef: -12, kickMidi: 33 };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1]!;
}

function time(run: () => unknown): number {
  for (let i = 0; i < warmUpRuns; i++) run();
  const samples: number[] = [];
  for (let i = 0; i < timedRuns; i++) {
    const begin = performance.now();
    run();
    samples.push(performance.now() - begin);
  }
  return median(samples);
}

const next = random(2026);
const line = bassLine(10_000, next);
const analysis = largestAnalysis(next);
const edits: NoteEdits = { removed: [], inserted: [] };
for (let i = 0; i < 40; i++) {
  const start = next() * (longestTrackSeconds - 1);
  recordEdit(edits, i % 2 === 0 ? { midi: 40, start, end: start + 0.3 } : undefined, { midi: 45, start, end: start + 0.25 });
}

const positionsMs = time(() => computePositions(line));

// The note editor changes one pitch: the kept search runs again from that note on.
const search = createFingeringSearch();
const middle = line.length / 2;
const lines = [line, line.map((note, i) => (i === middle ? { ...note, midi: note.midi === 40 ? 41 : 40 } : note))];
let saves = 0;
const editMs = time(() => search.positionsOf(lines[saves++ % 2]!));

let shownNotes = 0;
const state = { analysis, settings: { maxMidi: 55, simplify: 0.5 }, edits };
const reselectMs = time(() => {
  // What the controller does on a slider move: select, trim to the track, replay the edits, finger.
  const notes = filteredNotes(state, longestTrackSeconds);
  shownNotes = notes.length;
  return computePositions(notes);
});

console.log(`positions_10k_ms: ${positionsMs.toFixed(2)}`);
console.log(`positions_edit_10k_ms: ${editMs.toFixed(2)}`);
console.log(`reselect_24k_ms: ${reselectMs.toFixed(2)}`);
console.log(`reselect_24k_notes: ${shownNotes}`);
console.log(`reselect_24k_seconds: ${analysis.candidates.at(-1)!.end.toFixed(1)}`);

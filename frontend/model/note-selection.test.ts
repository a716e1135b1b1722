import { describe, expect, it } from 'vitest';
import type { AnalysisSource, BassAnalysis, NoteCandidate } from './analysis-records';
import type { Note } from './bass-model';
import {
  applyEdits,
  defaultFilterSettings,
  filteredNotes,
  isKickLike,
  passesLevelGate,
  recordEdit,
  sameNoteList,
  selectNotes,
  suggestCeiling,
  type NoteEdits,
} from './note-selection';

/** A clear, loud, confident bass note that passes every gate unless a test says otherwise. */
function candidate(midi: number, start: number, end: number, extra: Partial<NoteCandidate> = {}): NoteCandidate {
  return {
    midi,
    start,
    end,
    confidence: 0.95,
    rmsDb: -20,
    lowDb: -22,
    midDb: -35,
    coreDb: -28,
    attack: 0.8,
    octaveSupport: 0,
    sectionDb: -25,
    ...extra,
  };
}

function analysis(source: AnalysisSource, candidates: NoteCandidate[], extra: Partial<BassAnalysis> = {}): BassAnalysis {
  return { version: 1, source, candidates, rmsRef: -20, lowRef: -22, coreRef: -28, ...extra };
}

const note = (midi: number, start: number, end: number): Note => ({ midi, start, end });
const midis = (notes: Note[]) => notes.map((n) => n.midi);

describe('defaultFilterSettings', () => {
  it.each<[AnalysisSource, number | undefined, number, number]>([
    ['dsp', undefined, 55, 0.5],
    ['stem', undefined, 64, 0.15],
    ['ai', undefined, 64, 0.15],
    ['dsp', 47, 47, 0.5],
    ['stem', 52, 52, 0.15],
  ])('%s with suggestion %s: ceiling %i, simplify %f', (source, suggested, maxMidi, simplify) => {
    expect(defaultFilterSettings(source, suggested)).toEqual({ maxMidi, simplify });
  });
});

describe('selectNotes', () => {
  it('gives no notes for an analysis without candidates', () => {
    expect(selectNotes(analysis('stem', []), { maxMidi: 64, simplify: 0 })).toEqual([]);
    expect(selectNotes(analysis('dsp', []), { maxMidi: 40, simplify: 1 })).toEqual([]);
  });

  it('keeps every pitch up to 64 when the ceiling is 64', () => {
    const high = analysis('stem', [
      candidate(64, 0, 0.5, { octaveSupport: 0.5 }),
      candidate(60, 0.6, 1, { octaveSupport: 0.5 }),
      candidate(52, 1.1, 1.5),
    ]);
    expect(midis(selectNotes(high, { maxMidi: 64, simplify: 0.15 }))).toEqual([64, 60, 52]);
  });

  it.each<[AnalysisSource, number, number | undefined]>([
    ['stem', 0.1, 48],
    ['stem', 0.08, 48],
    ['stem', 0.05, undefined],
    ['dsp', 0.015, 48],
    ['dsp', 0.014, undefined],
  ])('folds MIDI 60 above a ceiling of 55 (%s, octave support %f) to %s', (source, octaveSupport, expected) => {
    const simplify = source === 'dsp' ? 0.5 : 0.15;
    const notes = selectNotes(analysis(source, [candidate(60, 0, 0.5, { octaveSupport })]), { maxMidi: 55, simplify });
    expect(midis(notes)).toEqual(expected === undefined ? [] : [expected]);
  });

  it.each([
    [0.008, [note(40, 0, 1.2)]],
    [0.007, [note(40, 0, 0.5), note(52, 0.55, 0.65), note(40, 0.68, 1.2)]],
  ])('folds an octave blip between two lower notes (support %f) and merges it', (octaveSupport, expected) => {
    const blip = analysis('stem', [
      candidate(40, 0, 0.5),
      candidate(52, 0.55, 0.65, { octaveSupport }),
      candidate(40, 0.68, 1.2),
    ]);
    const notes = selectNotes(blip, { maxMidi: 64, simplify: 0.15 });
    expect(notes.map((n) => [n.midi, n.start, n.end])).toEqual(expected.map((n) => [n.midi, n.start, n.end]));
  });

  it.each([
    // [simplify, duration, attack, kept]
    [0, 0.045, 0, true],
    [0, 0.044, 0, false],
    [1, 0.165, 0, true],
    [1, 0.16, 0.5, false],
    [1, 0.055, 0.69, true],
    [1, 0.055, 0.68, false],
    [1, 0.054, 0.9, false],
  ])('at simplify %f keeps a note of %f s with attack %f: %s', (simplify, duration, attack, kept) => {
    const short = analysis('stem', [candidate(40, 1, 1 + duration, { attack })]);
    expect(selectNotes(short, { maxMidi: 64, simplify })).toHaveLength(kept ? 1 : 0);
  });

  it('keeps a short note at simplify 1 only when its level is within 14 dB of the track', () => {
    const quiet = (rmsDb: number) => analysis('stem', [candidate(40, 1, 1.055, { attack: 0.7, rmsDb })]);
    expect(selectNotes(quiet(-34), { maxMidi: 64, simplify: 1 })).toHaveLength(1);
    expect(selectNotes(quiet(-34.5), { maxMidi: 64, simplify: 1 })).toHaveLength(0);
  });

  it.each([
    [0.39, 1],
    [0.395, 2],
    [0.5, 2],
  ])('merges two candidates of one pitch 30 ms apart when the second attack is %f: %i note(s)', (attack, count) => {
    const pair = analysis('stem', [candidate(40, 0, 0.3), candidate(40, 0.33, 0.6, { attack })]);
    const notes = selectNotes(pair, { maxMidi: 64, simplify: 0.15 });
    expect(notes).toHaveLength(count);
    if (count === 1) expect(notes[0]).toEqual(note(40, 0, 0.6));
  });

  it.each([
    // 0.02 s at 0.95 then 0.04 s at 0.76 average to 0.823; then 0.08 s at 0.76 to 0.798. A short note
    // at simplify 1 needs 0.81 (stem floor 0.75 + 0.06).
    [0.04, [note(40, 1, 1.07)]],
    [0.08, []],
  ])('weighs merged confidences by duration (continuation of %f s)', (length, expected) => {
    const pair = analysis('stem', [
      candidate(40, 1, 1.02),
      candidate(40, 1.03, 1.03 + length, { confidence: 0.76, attack: 0.2 }),
    ]);
    expect(selectNotes(pair, { maxMidi: 64, simplify: 1 })).toEqual(expected);
  });

  it('drops a semitone-off blip just before a separated note, keeping the note start', () => {
    const glitch = analysis('dsp', [
      candidate(41, 1, 1.05, { rmsDb: -24 }),
      candidate(40, 1.06, 1.5, { rmsDb: -21 }),
    ]);
    expect(selectNotes(glitch, { maxMidi: 55, simplify: 0.5 })).toEqual([note(40, 1.06, 1.5)]);
    // Below simplify 0.25 the blip stays a note of its own.
    expect(midis(selectNotes(glitch, { maxMidi: 55, simplify: 0.2 }))).toEqual([41, 40]);
  });

  it('merges a quieter semitone drift of a separated note into it', () => {
    const drift = analysis('dsp', [
      candidate(40, 1, 1.2, { rmsDb: -20 }),
      candidate(41, 1.23, 1.5, { rmsDb: -23, attack: 0.2 }),
    ]);
    expect(selectNotes(drift, { maxMidi: 55, simplify: 0.5 })).toEqual([note(40, 1, 1.5)]);
    const struck = analysis('dsp', [candidate(40, 1, 1.2), candidate(41, 1.23, 1.5, { rmsDb: -23, attack: 0.4 })]);
    expect(midis(selectNotes(struck, { maxMidi: 55, simplify: 0.5 }))).toEqual([40, 41]);
  });

  it('returns sorted, non-overlapping notes in range and leaves the analysis untouched', () => {
    let state = 17;
    const next = () => {
      state = (state * 1664525 + 1013904223) >>> 0;
      return state / 2 ** 32;
    };
    for (let round = 0; round < 40; round++) {
      const source: AnalysisSource = round % 2 === 0 ? 'dsp' : 'stem';
      const candidates: NoteCandidate[] = [];
      let time = 0;
      for (let i = 0; i < 60; i++) {
        const start = time + Math.floor(next() * 5) * 0.01;
        const end = start + 0.01 * (1 + Math.floor(next() * 40));
        candidates.push(
          candidate(28 + Math.floor(next() * 37), start, end, {
            confidence: 0.6 + next() * 0.4,
            rmsDb: -45 + next() * 30,
            lowDb: -50 + next() * 30,
            midDb: -50 + next() * 30,
            coreDb: -55 + next() * 30,
            attack: next(),
            octaveSupport: next() * 0.1,
            ...(next() < 0.5 ? { kickDb: -30 + next() * 20 } : {}),
          }),
        );
        time = end;
      }
      const input = analysis(source, candidates, { kickRef: -15, kickMidi: 33 });
      const before = structuredClone(input);
      for (const simplify of [0, 0.35, 0.7, 1]) {
        const maxMidi = 40 + Math.floor(next() * 25);
        const notes = selectNotes(input, { maxMidi, simplify });
        notes.forEach((n, i) => {
          expect(Object.keys(n).sort()).toEqual(['end', 'midi', 'start']);
          expect(n.midi).toBeGreaterThanOrEqual(28);
          expect(n.midi).toBeLessThanOrEqual(maxMidi);
          expect(n.end).toBeGreaterThan(n.start);
          if (i > 0) expect(n.start).toBeGreaterThanOrEqual(notes[i - 1]!.end);
        });
      }
      expect(input).toEqual(before);
    }
  });
});

describe('level gates', () => {
  it.each<[string, Partial<NoteCandidate>, Partial<BassAnalysis>, boolean]>([
    ['a short loud thump', { kickDb: -15 }, { kickRef: -10 }, true],
    ['a short thump far below the kick level', { kickDb: -26 }, { kickRef: -10 }, false],
    ['a short thump without a kick reference', { kickDb: -15 }, {}, false],
    ['a short thump away from the kick pitch', { kickDb: -28 }, { kickRef: -15, kickMidi: 33 }, false],
    ['a short thump on the kick pitch', { kickDb: -28 }, { kickRef: -15, kickMidi: 40 }, true],
  ])('%s is kick-like: %s', (_, extra, analysisExtra, kickLike) => {
    const c = candidate(40, 1, 1.1, extra);
    expect(isKickLike(c, analysis('stem', [c], analysisExtra), 0.15)).toBe(kickLike);
  });

  it('takes a boomy thump without a ringing tail for the kick', () => {
    const boomy = (tailDb?: number) =>
      candidate(40, 1, 1.2, { kickDb: -18, rmsDb: -20, lowDb: -20, midDb: -30, ...(tailDb === undefined ? {} : { tailDb }) });
    const track = analysis('stem', [], { kickRef: -15 });
    expect(isKickLike(boomy(), track, 0)).toBe(true);
    expect(isKickLike(boomy(-26), track, 0)).toBe(true);
    expect(isKickLike(boomy(-22), track, 0)).toBe(false);
  });

  it.each<[string, Partial<NoteCandidate>, number, boolean]>([
    ['a clear low note', {}, 40, true],
    ['a note in a quiet section', { sectionDb: -50, confidence: 0.85 }, 40, false],
    ['a clear bass note in a quiet section', { sectionDb: -50, lowDb: -22, midDb: -30 }, 40, true],
    ['a low note without core weight and mostly mids', { coreDb: -60, lowDb: -40, midDb: -30 }, 40, false],
    ['a high note without core weight', { coreDb: -60 }, 52, false],
    ['a high note below the confidence it needs', { confidence: 0.88 }, 52, false],
    ['a confident high note', { confidence: 0.9 }, 52, true],
  ])('a separated track admits %s: %s', (_, extra, midi, admitted) => {
    const c = candidate(midi, 1, 1.3, extra);
    expect(passesLevelGate(c, midi, analysis('dsp', [c]), 0.5)).toBe(admitted);
  });

  it('admits a stem note on its level alone', () => {
    const track = analysis('stem', []);
    expect(passesLevelGate(candidate(40, 0, 1, { rmsDb: -57.75, lowDb: -90 }), 40, track, 0.15)).toBe(true);
    expect(passesLevelGate(candidate(40, 0, 1, { rmsDb: -58 }), 40, track, 0.15)).toBe(false);
  });
});

describe('suggestCeiling', () => {
  it('falls back to the source default without usable candidates', () => {
    expect(suggestCeiling(analysis('dsp', []))).toBe(55);
    expect(suggestCeiling(analysis('stem', []))).toBe(64);
    expect(suggestCeiling(analysis('stem', [candidate(40, 0, 1, { confidence: 0.7 })]))).toBe(64);
  });

  it('gives the highest pitch the track really plays, plus two', () => {
    const line = analysis('stem', [candidate(40, 0, 0.5), candidate(47, 0.6, 1), candidate(43, 1.1, 1.5)]);
    expect(suggestCeiling(line)).toBe(49);
  });

  it('never suggests a ceiling below 40', () => {
    expect(suggestCeiling(analysis('stem', [candidate(28, 0, 1)]))).toBe(40);
  });

  it('ignores a short high note standing alone in a separated track', () => {
    const line = analysis('dsp', [
      candidate(36, 0, 1),
      candidate(38, 1, 2),
      candidate(52, 3, 3.15, { midDb: -22 }),
      candidate(36, 4, 5),
    ]);
    expect(suggestCeiling(line)).toBe(40);
    const joined = analysis('dsp', [candidate(36, 0, 1), candidate(46, 1.1, 1.3), candidate(43, 1.35, 2)]);
    expect(suggestCeiling(joined)).toBe(48);
  });
});

describe('edits', () => {
  it('records deletes, adds and changes, and an undone insertion leaves no trace', () => {
    const edits: NoteEdits = { removed: [], inserted: [] };
    recordEdit(edits, note(40, 1, 2), undefined);
    recordEdit(edits, undefined, note(43, 3, 4));
    recordEdit(edits, note(45, 5, 6), note(47, 5, 6.5));
    expect(edits).toEqual({ removed: [note(40, 1, 2), note(45, 5, 6)], inserted: [note(43, 3, 4), note(47, 5, 6.5)] });
    recordEdit(edits, note(43, 3, 4), undefined);
    expect(edits).toEqual({ removed: [note(40, 1, 2), note(45, 5, 6)], inserted: [note(47, 5, 6.5)] });
  });

  it('returns the selected list itself when there are no edits', () => {
    const notes = [note(40, 0, 1)];
    expect(applyEdits(notes, { removed: [], inserted: [] })).toBe(notes);
  });

  it.each<[string, Note[], NoteEdits, Note[]]>([
    [
      'an inserted note splits the note beneath it',
      [note(40, 1, 2)],
      { removed: [], inserted: [note(45, 1.2, 1.4)] },
      [note(40, 1, 1.2), note(45, 1.2, 1.4), note(40, 1.4, 2)],
    ],
    ['a removed note that covers a note makes it vanish', [note(40, 1, 2)], { removed: [note(40, 1, 2)], inserted: [] }, []],
    [
      'a longer selection under a removed note keeps only what lies outside',
      [note(40, 0.8, 2.5)],
      { removed: [note(40, 1, 2)], inserted: [] },
      [note(40, 0.8, 1), note(40, 2, 2.5)],
    ],
    [
      'a changed note replaces what the selection puts there',
      [note(38, 0, 0.5), note(40, 1, 2), note(43, 2, 3)],
      { removed: [note(40, 1, 2)], inserted: [note(41, 1, 2.2)] },
      [note(38, 0, 0.5), note(41, 1, 2.2), note(43, 2.2, 3)],
    ],
    [
      'a long span cuts every note it covers, short spans inside it change nothing',
      [note(38, 0, 1), note(40, 1.5, 2), note(43, 3, 4)],
      { removed: [note(30, 0.5, 3.5), note(31, 1.6, 1.7)], inserted: [] },
      [note(38, 0, 0.5), note(43, 3.5, 4)],
    ],
  ])('%s', (_, notes, edits, expected) => {
    expect(applyEdits(notes, edits)).toEqual(expected);
  });

  it('keeps a deleted note deleted at every slider position', () => {
    const track = analysis('stem', [
      candidate(40, 0, 0.3),
      candidate(40, 0.33, 0.6, { attack: 0.45 }),
      candidate(43, 0.8, 1.2),
    ]);
    const edits: NoteEdits = { removed: [], inserted: [] };
    recordEdit(edits, note(43, 0.8, 1.2), undefined);
    recordEdit(edits, undefined, note(45, 1.3, 1.6));
    for (let step = 0; step <= 20; step++) {
      const notes = applyEdits(selectNotes(track, { maxMidi: 64, simplify: step * 0.05 }), edits);
      expect(notes.some((n) => n.midi === 43)).toBe(false);
      expect(notes.at(-1)).toEqual(note(45, 1.3, 1.6));
      notes.forEach((n, i) => i > 0 && expect(n.start).toBeGreaterThanOrEqual(notes[i - 1]!.end));
    }
  });
});

describe('filteredNotes', () => {
  it('drops notes from the track end on, clips the last one and replays the edits', () => {
    const state = {
      analysis: analysis('stem', [candidate(40, 0, 0.5), candidate(43, 0.6, 1.4), candidate(45, 1.5, 1.8)]),
      settings: { maxMidi: 64, simplify: 0.15 },
      edits: { removed: [note(40, 0, 0.5)], inserted: [note(38, 0.1, 0.4)] },
    };
    expect(filteredNotes(state, 1.5)).toEqual([note(38, 0.1, 0.4), note(43, 0.6, 1.4)]);
    expect(filteredNotes(state, 1.2)).toEqual([note(38, 0.1, 0.4), note(43, 0.6, 1.2)]);
  });
});

describe('sameNoteList', () => {
  it.each<[string, Note[], Note[], boolean]>([
    ['equal lists', [note(40, 0, 1), note(43, 1, 2)], [note(40, 0, 1), note(43, 1, 2)], true],
    ['both empty', [], [], true],
    ['another count', [note(40, 0, 1)], [note(40, 0, 1), note(43, 1, 2)], false],
    ['another pitch', [note(40, 0, 1)], [note(41, 0, 1)], false],
    ['another end', [note(40, 0, 1)], [note(40, 0, 1.01)], false],
  ])('%s: %s', (_, a, b, same) => {
    expect(sameNoteList(a, b)).toBe(same);
  });
});

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { fixtureSongsFolder } from '../testing/fixtures-folder';
import { bassStrings, lowestMidi, type Note, type Position } from './bass-model';
import { candidateTable, computePositions, createFingeringSearch, fingeringCandidates, shiftCost } from './fingering';

/** The cost of one candidate sequence, written out from the rules independently of the search. */
function lineCost(notes: readonly Note[], positions: readonly Position[]): number {
  let cost = 0.04 * positions[0]!.anchor;
  for (let i = 1; i < notes.length; i++) {
    const p = positions[i - 1]!;
    const c = positions[i]!;
    const gap = p.fret === 0 ? notes[i]!.start - notes[i - 1]!.start : notes[i]!.start - notes[i - 1]!.end;
    cost += shiftCost[p.anchor]![c.anchor]! / (1 + 10 * Math.max(0, gap)) + 0.32 * Math.abs(c.string - p.string);
    cost += 0.012 * c.fret;
  }
  return cost;
}

function bruteForceMinimum(notes: readonly Note[]): number {
  let best = Infinity;
  const chosen: Position[] = [];
  const walk = (i: number): void => {
    if (i === notes.length) {
      best = Math.min(best, lineCost(notes, chosen));
      return;
    }
    for (const candidate of fingeringCandidates(notes[i]!.midi)) {
      chosen[i] = candidate;
      walk(i + 1);
    }
  };
  walk(0);
  return best;
}

/** A small deterministic generator, so a failing line can be reproduced. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function line(...notes: [number, number, number][]): Note[] {
  return notes.map(([midi, start, end]) => ({ midi, start, end }));
}

const open = (string: number): Position => ({ string, fret: 0, anchor: 1, finger: 0 });

describe('fingeringCandidates', () => {
  it.each([
    [30, 2, { string: 0, fret: 2, anchor: 1, finger: 2 }, { string: 0, fret: 2, anchor: 2, finger: 1 }],
    [33, 24, { string: 0, fret: 5, anchor: 3, finger: 4 }, { string: 1, fret: 0, anchor: 21, finger: 0 }],
    [43, 32, { string: 0, fret: 15, anchor: 12, finger: 4 }, { string: 3, fret: 0, anchor: 21, finger: 0 }],
    [64, 4, { string: 3, fret: 21, anchor: 18, finger: 4 }, { string: 3, fret: 21, anchor: 21, finger: 1 }],
  ])('MIDI %i has %i candidates from %o to %o', (midi, count, first, last) => {
    const candidates = fingeringCandidates(midi);
    expect(candidates).toHaveLength(count);
    expect(candidates[0]).toEqual(first);
    expect(candidates.at(-1)).toEqual(last);
  });

  it('lists A1 as E fret 5 in three hand positions, then open A in all 21', () => {
    const candidates = fingeringCandidates(33);
    expect(candidates.slice(0, 3)).toEqual([
      { string: 0, fret: 5, anchor: 3, finger: 4 },
      { string: 0, fret: 5, anchor: 4, finger: 2 },
      { string: 0, fret: 5, anchor: 5, finger: 1 },
    ]);
    expect(candidates.slice(3).map((c) => c.anchor)).toEqual(Array.from({ length: 21 }, (_, i) => i + 1));
  });

  it('gives every candidate that sounds the pitch within the hand layout, in table order', () => {
    let largest = 0;
    for (let midi = 28; midi <= 64; midi++) {
      const candidates = candidateTable[midi - lowestMidi]!;
      expect(candidates).toEqual(fingeringCandidates(midi));
      largest = Math.max(largest, candidates.length);
      for (const c of candidates) {
        expect(bassStrings[c.string]!.open + c.fret).toBe(midi);
        if (c.fret === 0) {
          expect(c.finger).toBe(0);
        } else {
          const layout = c.anchor <= 5 ? [1, 2, 4] : [1, 2, 3, 4];
          expect(layout[c.fret - c.anchor]).toBe(c.finger);
        }
      }
      const order = candidates.map((c) => c.string * 100 + c.anchor);
      expect(order).toEqual([...order].sort((a, b) => a - b));
    }
    expect(largest).toBe(32);
    expect(fingeringCandidates(27)).toEqual([]);
    expect(fingeringCandidates(65)).toEqual([]);
  });
});

describe('shiftCost', () => {
  it.each([
    [1, 2, 1.1654],
    [12, 13, 0.7349],
    [5, 7, 1.6624],
    [1, 5, 3.6148],
    [1, 12, 7.9201],
    [7, 7, 0],
  ])('from %i to %i costs %f', (from, to, cost) => {
    expect(shiftCost[from]![to]).toBeCloseTo(cost, 4);
    expect(shiftCost[to]![from]).toBeCloseTo(cost, 4);
  });
});

describe('computePositions', () => {
  const D2: Position = { string: 2, fret: 2, anchor: 1, finger: 2 };
  const A2: Position = { string: 1, fret: 2, anchor: 1, finger: 2 };
  const E3: Position = { string: 0, fret: 3, anchor: 1, finger: 4 };

  it.each<[string, Note[], Position[]]>([
    ['an empty line', [], []],
    ['E1 alone', line([28, 0, 1]), [open(0)]],
    ['A1 alone', line([33, 0, 1]), [open(1)]],
    ['G2 alone', line([43, 0, 1]), [open(3)]],
    ['F1 alone', line([29, 0, 1]), [{ string: 0, fret: 1, anchor: 1, finger: 1 }]],
    [
      'the demonstration phrase',
      line(
        [28, 0, 0.58], [31, 0.68, 1.04], [33, 1.12, 1.48], [35, 1.6, 2.24], [38, 2.48, 2.88], [40, 2.96, 3.32],
        [43, 3.44, 3.92], [40, 4, 4.6], [38, 4.8, 5.15], [35, 5.24, 5.68], [33, 5.84, 6.36], [28, 6.64, 7.75],
      ),
      [open(0), E3, open(1), A2, open(2), D2, open(3), D2, open(2), A2, open(1), open(0)],
    ],
    [
      'E2 straight into A2',
      line([40, 0, 0.5], [45, 0.5, 1]),
      [D2, { string: 3, fret: 2, anchor: 1, finger: 2 }],
    ],
    [
      'E2 then A2 after a long gap',
      line([40, 0, 0.5], [45, 2, 2.5]),
      [
        { string: 2, fret: 2, anchor: 2, finger: 1 },
        { string: 2, fret: 7, anchor: 5, finger: 4 },
      ],
    ],
    [
      'open E waiting for C2',
      line([28, 0, 0.5], [36, 0.5, 1]),
      [
        { string: 0, fret: 0, anchor: 6, finger: 0 },
        { string: 0, fret: 8, anchor: 6, finger: 3 },
      ],
    ],
  ])('fingers %s', (_, notes, expected) => {
    expect(computePositions(notes)).toEqual(expected);
  });

  it('reaches the brute-force minimum on random short lines', () => {
    const next = random(61);
    let checked = 0;
    while (checked < 300) {
      const length = 1 + Math.floor(next() * 4);
      const notes: Note[] = [];
      let time = next() * 0.5;
      for (let i = 0; i < length; i++) {
        const start = time + (next() < 0.4 ? 0 : next() * 0.6);
        const end = start + 0.05 + next() * 0.5;
        notes.push({ midi: 28 + Math.floor(next() * 37), start, end });
        time = end;
      }
      const combinations = notes.reduce((product, n) => product * fingeringCandidates(n.midi).length, 1);
      if (combinations > 40_000) continue;
      const positions = computePositions(notes);
      expect(positions).toHaveLength(length);
      positions.forEach((p, i) => expect(fingeringCandidates(notes[i]!.midi)).toContainEqual(p));
      expect(lineCost(notes, positions)).toBeCloseTo(bruteForceMinimum(notes), 9);
      checked++;
    }
  });

  it('breaks ties as the rule reads: the earliest candidate among equal totals, on random lines on a 50 ms grid', () => {
    // Float noise of about 1e-14 is no difference in cost: totals closer than this are equal.
    const tie = 1e-9;
    /** The rule read literally: unlowered running totals, the earliest candidate among equal ones. */
    const reference = (notes: readonly Note[]): Position[] => {
      const columns = notes.map((note) => fingeringCandidates(note.midi));
      let cost = columns[0]!.map((c) => 0.04 * c.anchor);
      const back: number[][] = [];
      for (let i = 1; i < notes.length; i++) {
        const gEnd = 1 + 10 * (notes[i]!.start - notes[i - 1]!.end);
        const gStart = 1 + 10 * (notes[i]!.start - notes[i - 1]!.start);
        const previous = columns[i - 1]!;
        const row: number[] = [];
        const pointers: number[] = [];
        for (const c of columns[i]!) {
          let best = Infinity;
          let bestIndex = 0;
          previous.forEach((p, k) => {
            const transition = shiftCost[p.anchor]![c.anchor]! / (p.fret === 0 ? gStart : gEnd) + 0.32 * Math.abs(c.string - p.string);
            const total = cost[k]! + transition + 0.012 * c.fret;
            if (total < best - tie) {
              best = total;
              bestIndex = k;
            }
          });
          row.push(best);
          pointers.push(bestIndex);
        }
        cost = row;
        back.push(pointers);
      }
      let chosen = 0;
      cost.forEach((total, k) => {
        if (total < cost[chosen]! - tie) chosen = k;
      });
      const positions: Position[] = [];
      for (let i = notes.length - 1; i >= 0; i--) {
        positions[i] = columns[i]![chosen]!;
        if (i > 0) chosen = back[i - 1]![chosen]!;
      }
      return positions;
    };
    const next = random(325);
    const differing: number[] = [];
    for (let n = 0; n < 1500; n++) {
      const notes: Note[] = [];
      let slot = Math.floor(next() * 4);
      const length = 5 + Math.floor(next() * 40);
      for (let i = 0; i < length; i++) {
        slot += Math.floor(next() * 3);
        const slots = 1 + Math.floor(next() * 6);
        notes.push({ midi: 28 + Math.floor(next() * 37), start: slot * 0.05, end: (slot + slots) * 0.05 });
        slot += slots;
      }
      if (JSON.stringify(computePositions(notes)) !== JSON.stringify(reference(notes))) differing.push(n);
    }
    expect(differing).toEqual([]);
  });

  it('prices overlapping notes as touching ones instead of dividing by zero', () => {
    const touching = computePositions(line([40, 0, 0.5], [45, 0.5, 1]));
    for (const overlapStart of [0.45, 0.4, 0.1]) {
      const overlapping = line([40, 0, 0.5], [45, overlapStart, 1]);
      const positions = computePositions(overlapping);
      expect(positions).toEqual(touching);
      expect(Number.isFinite(lineCost(overlapping, positions))).toBe(true);
    }
  });

  it('refuses a pitch outside the bass range or a time that is not a number', () => {
    expect(() => computePositions(line([27, 0, 1]))).toThrow(RangeError);
    expect(() => computePositions(line([40, 0, 1], [65, 1, 2]))).toThrow(/outside the bass range/);
    expect(() => computePositions(line([40.5, 0, 1]))).toThrow(RangeError);
    expect(() => computePositions(line([40, 0, Number.NaN]))).toThrow(RangeError);
  });

  it('hands out positions the caller may change without touching the tables', () => {
    const [position] = computePositions(line([28, 0, 1]));
    position!.anchor = 9;
    expect(candidateTable[0]![0]).toEqual(open(0));
    expect(computePositions(line([28, 0, 1]))).toEqual([open(0)]);
  });
});

describe('createFingeringSearch', () => {
  /** The three fixture songs' bass lines one after another: 129 notes of real playing over 36 s. */
  function fixtureLine(): Note[] {
    const songs = fixtureSongsFolder;
    return ['modern_motion', 'slow_and_easy', 'run_for_your_life'].flatMap((song, k) => {
      const truth = JSON.parse(readFileSync(resolve(songs, song, 'truth.json'), 'utf8')) as { notes: Note[] };
      return truth.notes.map(({ midi, start, end }) => ({ midi, start: start + 12 * k, end: end + 12 * k }));
    });
  }

  /** One edit the note editor can make: a changed pitch or length, a note added in a gap, moved or deleted. */
  function edited(notes: readonly Note[], next: () => number): Note[] {
    const out = notes.map((note) => ({ ...note }));
    const i = Math.floor(next() * out.length);
    const note = out[i]!;
    const room = (out[i + 1]?.start ?? note.end + 1) - note.start;
    const kind = Math.floor(next() * 5);
    if (kind === 0) note.midi = 28 + Math.floor(next() * 37);
    else if (kind === 1) note.end = note.start + room * (0.2 + 0.8 * next());
    else if (kind === 2) out.splice(i, 1);
    else if (kind === 3 && out.length > 1) {
      // The note leaves its place for the gap after another one.
      out.splice(i, 1);
      const j = Math.floor(next() * out.length);
      const gapStart = out[j]!.end;
      const gapEnd = out[j + 1]?.start ?? gapStart + 0.5;
      if (gapEnd - gapStart > 0.01) out.splice(j + 1, 0, { midi: note.midi, start: gapStart, end: gapStart + (gapEnd - gapStart) * next() });
    } else {
      const start = note.end;
      const end = Math.min(out[i + 1]?.start ?? start + 0.5, start + 0.3);
      if (end > start) out.splice(i + 1, 0, { midi: 28 + Math.floor(next() * 37), start, end });
    }
    return out;
  }

  it('gives after every edit of a fixture line exactly the positions of a whole new search', () => {
    const next = random(19);
    const search = createFingeringSearch();
    let notes = fixtureLine();
    expect(notes).toHaveLength(129);
    expect(search.positionsOf(notes)).toEqual(computePositions(notes));
    for (let edit = 0; edit < 400; edit++) {
      notes = edited(notes, next);
      expect(search.positionsOf(notes), `edit ${edit}`).toEqual(computePositions(notes));
    }
  });

  it('stays exact where it stops early: pitch and length changes at the ends and in the middle of a long line', () => {
    const walk = [28, 31, 33, 35, 38, 40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64];
    let notes: Note[] = Array.from({ length: 600 }, (_, i) => ({ midi: walk[(i * 7) % walk.length]!, start: i * 0.25, end: i * 0.25 + 0.2 }));
    const search = createFingeringSearch();
    search.positionsOf(notes);
    const next = random(7);
    for (const at of [0, 1, 300, 301, 300, 598, 599, 150, 450]) {
      for (const change of ['pitch', 'length'] as const) {
        notes = notes.slice();
        const note = notes[at]!;
        notes[at] = change === 'pitch' ? { ...note, midi: 28 + Math.floor(next() * 37) } : { ...note, end: note.start + 0.05 + 0.2 * next() };
        expect(search.positionsOf(notes), `${change} of note ${at}`).toEqual(computePositions(notes));
      }
    }
  });

  it('searches on correctly after a line it refused', () => {
    const search = createFingeringSearch();
    const notes = fixtureLine();
    search.positionsOf(notes);
    const refused = notes.map((note, i) => (i === 60 ? { ...note, midi: 70 } : note));
    expect(() => search.positionsOf(refused)).toThrow(RangeError);
    const changed = notes.map((note, i) => (i === 80 ? { ...note, midi: note.midi + 2 } : note));
    expect(search.positionsOf(changed)).toEqual(computePositions(changed));
    expect(search.positionsOf(notes)).toEqual(computePositions(notes));
    expect(search.positionsOf([])).toEqual([]);
    expect(search.positionsOf(notes.slice(0, 5))).toEqual(computePositions(notes.slice(0, 5)));
  });

  it('walks back in full through the notes a refused line searched again', () => {
    const search = createFingeringSearch();
    const notes = fixtureLine();
    search.positionsOf(notes);
    // Searched again from note 20 up to the refused note 100: those rows no longer match the walk
    // back of the first line, though the next line repeats the refused one up to note 100.
    const moved = notes.map((note, i) => (i === 20 ? { ...note, midi: note.midi === 40 ? 45 : 40 } : note));
    expect(() => search.positionsOf(moved.map((note, i) => (i === 100 ? { ...note, midi: 20 } : note)))).toThrow(RangeError);
    expect(search.positionsOf(moved)).toEqual(computePositions(moved));
  });

  it('answers one array, rewriting only the positions an edit changed', () => {
    const search = createFingeringSearch();
    const notes = fixtureLine();
    const first = search.positionsOf(notes);
    const before = [...first];
    const changed = notes.map((note, i) => (i === 120 ? { ...note, midi: note.midi === 40 ? 45 : 40 } : note));
    const second = search.positionsOf(changed);
    expect(second).toBe(first);
    expect(second).toEqual(computePositions(changed));
    for (let i = 0; i < 100; i++) expect(second[i]).toBe(before[i]);
  });
});

// The fingering optimiser: every note of a line gets one string, fret, hand position and finger.
// A Viterbi search over a fixed candidate set per pitch, with a cost that charges hand shifts by the
// physical distance between frets (cheaper the more time there is for the shift), plus small
// charges for string changes, high frets and a high starting position.

import { bassStrings, fretCount, fretDistance, highestMidi, lowestMidi, type Note, type Position } from './bass-model';

/** Positions 1 to 5 cover three frets with fingers 1, 2, 4; from 6 up one finger per fret. */
const narrowLayout = [1, 2, 4] as const;
const wideLayout = [1, 2, 3, 4] as const;
const firstWidePosition = 6;

/** Costs of the search; only their ratios matter. */
const startAnchorCost = 0.04;
const stringChangeCost = 0.32;
const fretCost = 0.012;
const shiftBaseCost = 0.25;
const shiftDistanceUnit = 50;
/** A shift's price is divided by 1 + 10 x the seconds available for it. */
const gapWeight = 10;

/**
 * Totals closer than this are equal. Rows are lowered by their least cost, which moves the float
 * noise of their sums (about 1e-14), so a strict comparison would break ties that the costs do not
 * make; real differences between totals are many orders of magnitude larger.
 */
const tieTolerance = 1e-9;

/** The most candidates any pitch has (G2: E15, A10, D5 and 21 open-G hand positions). */
const maxCandidates = 32;

/**
 * Every way the optimiser may play `midi`: by string from E to G, and within a string by anchor
 * from 1 to 21. An open string has one candidate per anchor: the hand is free while it rings, and the
 * anchor records where it waits. A pitch outside the bass's range has none.
 */
export function fingeringCandidates(midi: number): Position[] {
  const out: Position[] = [];
  bassStrings.forEach((bassString, string) => {
    const fret = midi - bassString.open;
    if (fret < 0 || fret > fretCount) return;
    for (let anchor = 1; anchor <= fretCount; anchor++) {
      if (fret === 0) {
        out.push({ string, fret: 0, anchor, finger: 0 });
        continue;
      }
      const layout = anchor < firstWidePosition ? narrowLayout : wideLayout;
      const reach = fret - anchor;
      if (reach >= 0 && reach < layout.length) out.push({ string, fret, anchor, finger: layout[reach]! });
    }
  });
  return out;
}

/** The candidates of every playable pitch, indexed by midi - `lowestMidi`. */
export const candidateTable: readonly (readonly Readonly<Position>[])[] = Object.freeze(
  Array.from({ length: highestMidi - lowestMidi + 1 }, (_, index) =>
    Object.freeze(fingeringCandidates(lowestMidi + index).map((position) => Object.freeze(position))),
  ),
);

function shiftPrice(from: number, to: number): number {
  if (from === to) return 0;
  return shiftBaseCost + Math.abs(fretDistance(from) - fretDistance(to)) / shiftDistanceUnit;
}

/** The price of moving the hand from anchor `from` (row) to anchor `to` (column), anchors 0..21. */
export const shiftCost: readonly (readonly number[])[] = Object.freeze(
  Array.from({ length: fretCount + 1 }, (_, from) =>
    Object.freeze(Array.from({ length: fretCount + 1 }, (_, to) => shiftPrice(from, to))),
  ),
);

// The search reads the tables through flat typed arrays: one row per pitch, no objects in the inner loop.
const shiftFlat = Float64Array.from(shiftCost.flat());
const anchorStride = fretCount + 1;

interface CandidateColumns {
  readonly count: number;
  readonly anchor: Uint8Array;
  readonly string: Uint8Array;
  readonly fret: Uint8Array;
}

const candidateColumns: readonly CandidateColumns[] = candidateTable.map((candidates) => ({
  count: candidates.length,
  anchor: Uint8Array.from(candidates, (position) => position.anchor),
  string: Uint8Array.from(candidates, (position) => position.string),
  fret: Uint8Array.from(candidates, (position) => position.fret),
}));

function columnsOf(note: Note, index: number): CandidateColumns {
  const { midi, start, end } = note;
  if (!Number.isInteger(midi) || midi < lowestMidi || midi > highestMidi) {
    throw new RangeError(`Note ${index} has MIDI ${midi}, outside the bass range ${lowestMidi}..${highestMidi}`);
  }
  if (!Number.isFinite(start) || !Number.isFinite(end)) {
    throw new RangeError(`Note ${index} has a time that is not a finite number`);
  }
  return candidateColumns[midi - lowestMidi]!;
}

// Per-candidate terms of the note before, filled anew for every row: one set serves every search.
const previousDivisor = new Float64Array(maxCandidates);
const previousShiftRow = new Int32Array(maxCandidates);

/** Fills the costs and back pointers of note `i` (from 1) from those of note i - 1. */
function searchRow(notes: readonly Note[], i: number, cost: Float64Array, back: Uint8Array): void {
  const note = notes[i]!;
  const before = notes[i - 1]!;
  const previous = candidateColumns[before.midi - lowestMidi]!;
  const current = columnsOf(note, i);
  // Gaps are clamped at 0: an overlapping list must not divide by zero or make shifts pay back.
  const afterEnd = 1 + gapWeight * Math.max(0, note.start - before.end);
  // After an open string the time counts from its start: the fretting hand is already free.
  const afterStart = 1 + gapWeight * Math.max(0, note.start - before.start);
  for (let p = 0; p < previous.count; p++) {
    previousDivisor[p] = previous.fret[p] === 0 ? afterStart : afterEnd;
    previousShiftRow[p] = previous.anchor[p]! * anchorStride;
  }
  const previousRow = (i - 1) * maxCandidates;
  const row = i * maxCandidates;
  for (let c = 0; c < current.count; c++) {
    const anchor = current.anchor[c]!;
    const string = current.string[c]!;
    const fretCharge = fretCost * current.fret[c]!;
    let best = Infinity;
    let bestIndex = 0;
    for (let p = 0; p < previous.count; p++) {
      const transition =
        shiftFlat[previousShiftRow[p]! + anchor]! / previousDivisor[p]! +
        stringChangeCost * Math.abs(string - previous.string[p]!);
      const total = cost[previousRow + p]! + transition + fretCharge;
      // Among equal totals the earliest candidate keeps its place.
      if (total < best - tieTolerance) {
        best = total;
        bestIndex = p;
      }
    }
    cost[row + c] = best;
    back[row + c] = bestIndex;
  }
  lowerToZero(cost, row, current.count);
}

/**
 * Takes the row's least cost from each of its costs. Only the differences between a row's costs
 * decide anything, and rows kept this way become bit for bit the rows of the line before an edit
 * a few notes after it, where the search can stop.
 */
function lowerToZero(cost: Float64Array, row: number, count: number): void {
  let least = Infinity;
  for (let c = 0; c < count; c++) least = Math.min(least, cost[row + c]!);
  for (let c = 0; c < count; c++) cost[row + c] = cost[row + c]! - least;
}

/**
 * A search kept for the next line: the notes it ran over, every note's costs and back pointers,
 * and the candidate its last walk back chose for each note.
 */
class SearchRows {
  constructor(
    readonly capacity: number,
    readonly midi = new Uint8Array(capacity),
    readonly start = new Float64Array(capacity),
    readonly end = new Float64Array(capacity),
    readonly cost = new Float64Array(capacity * maxCandidates),
    readonly back = new Uint8Array(capacity * maxCandidates),
    readonly chosen = new Uint8Array(capacity),
  ) {}

  /** Rows for at least `count` notes that keep the first `keep` rows of these. */
  grown(count: number, keep: number): SearchRows {
    if (count <= this.capacity) return this;
    const rows = new SearchRows(Math.max(count, 2 * this.capacity));
    rows.midi.set(this.midi.subarray(0, keep));
    rows.start.set(this.start.subarray(0, keep));
    rows.end.set(this.end.subarray(0, keep));
    rows.cost.set(this.cost.subarray(0, keep * maxCandidates));
    rows.back.set(this.back.subarray(0, keep * maxCandidates));
    rows.chosen.set(this.chosen.subarray(0, keep));
    return rows;
  }
}

export interface FingeringSearch {
  /**
   * The positions of `notes`, exactly as `computePositions` gives them. The row of costs of note i
   * depends only on notes 0 to i, so the rows before the first note that differs from the last line
   * are kept and the search runs again from there. When a line keeps its length, the search stops
   * as soon as a row after the last changed note comes out as it was kept: a changed pitch or
   * length costs a few rows, not the rest of the line. Throws like `computePositions`; the rows of
   * the notes before the refused one are kept.
   *
   * Answers the same array every time, updated in place and holding the shared frozen positions of
   * `candidateTable`: an edit rewrites only the positions it changed, so a save on a long line
   * allocates nothing in proportion to the line.
   */
  positionsOf(notes: readonly Note[]): readonly Readonly<Position>[];
}

export function createFingeringSearch(): FingeringSearch {
  let rows = new SearchRows(0);
  // Rows 0 to searched - 1 hold the search over the kept notes.
  let searched = 0;
  // Rows 0 to settled - 1 are unchanged since the last walk back, which chose rows.chosen for them.
  let settled = 0;
  const positions: Readonly<Position>[] = [];

  const firstChange = (notes: readonly Note[]): number => {
    const same = Math.min(searched, notes.length);
    for (let i = 0; i < same; i++) {
      const note = notes[i]!;
      if (note.midi !== rows.midi[i] || note.start !== rows.start[i] || note.end !== rows.end[i]) return i;
    }
    return same;
  };

  const keep = (i: number, note: Note) => {
    rows.midi[i] = note.midi;
    rows.start[i] = note.start;
    rows.end[i] = note.end;
    searched = i + 1;
  };

  // The row of note i as the last line left it, to tell whether a search again reproduced it.
  const keptCost = new Float64Array(maxCandidates);
  const keptBack = new Uint8Array(maxCandidates);

  /** Whether note i is the one the kept row i was searched for. */
  const sameNote = (i: number, note: Note) => note.midi === rows.midi[i] && note.start === rows.start[i] && note.end === rows.end[i];

  /** Searches row i again; true when it came out exactly as it was kept. */
  const searchAgain = (notes: readonly Note[], i: number): boolean => {
    const row = i * maxCandidates;
    const count = candidateColumns[notes[i]!.midi - lowestMidi]!.count;
    keptCost.set(rows.cost.subarray(row, row + count));
    keptBack.set(rows.back.subarray(row, row + count));
    searchRow(notes, i, rows.cost, rows.back);
    for (let c = 0; c < count; c++) if (rows.cost[row + c] !== keptCost[c] || rows.back[row + c] !== keptBack[c]) return false;
    return true;
  };

  return {
    positionsOf(notes) {
      const count = notes.length;
      const from = firstChange(notes);
      // The rows the last walk back chose for, all of them searched for the notes they hold.
      const walked = settled;
      searched = from;
      settled = Math.min(settled, from);
      if (count === 0) {
        positions.length = 0;
        return positions;
      }
      // Past the last changed note every row follows from the one before and the same notes: once a
      // row searched again is the row kept, so is every row after it, and the search ends there.
      let lastChange = count - 1;
      if (walked >= count) while (lastChange >= from && sameNote(lastChange, notes[lastChange]!)) lastChange--;
      rows = rows.grown(count, from);
      const { cost, back } = rows;

      if (from === 0) {
        const first = columnsOf(notes[0]!, 0);
        for (let k = 0; k < first.count; k++) cost[k] = startAnchorCost * first.anchor[k]!;
        lowerToZero(cost, 0, first.count);
        keep(0, notes[0]!);
      }

      let rejoined = count;
      for (let i = Math.max(1, from); i < count; i++) {
        if (i > lastChange && searchAgain(notes, i)) {
          rejoined = i;
          searched = count;
          break;
        }
        if (i <= lastChange) searchRow(notes, i, cost, back);
        keep(i, notes[i]!);
      }

      // From the row where the search rejoined the kept rows, the last walk's choices stand.
      let i = count - 1;
      let chosen = 0;
      if (rejoined < count) {
        i = rejoined - 1;
        chosen = back[rejoined * maxCandidates + rows.chosen[rejoined]!]!;
      } else {
        const lastRow = (count - 1) * maxCandidates;
        const last = candidateColumns[notes[count - 1]!.midi - lowestMidi]!;
        for (let k = 1; k < last.count; k++) if (cost[lastRow + k]! < cost[lastRow + chosen]! - tieTolerance) chosen = k;
      }

      // Walking back, a settled note that gets the candidate it had before leads, through the same
      // back pointers, to every earlier position it had before: the walk ends there.
      positions.length = count;
      for (; i >= 0; i--) {
        if (i < settled && rows.chosen[i] === chosen) break;
        rows.chosen[i] = chosen;
        positions[i] = candidateTable[notes[i]!.midi - lowestMidi]![chosen]!;
        if (i > 0) chosen = back[i * maxCandidates + chosen]!;
      }
      settled = count;
      return positions;
    },
  };
}

/**
 * One position per note, in note order, minimising the total cost over every candidate sequence.
 * Among equal costs the earliest candidate wins, both for the back pointers and for the last note.
 * Throws a RangeError for a pitch outside the bass range or a time that is not finite.
 */
export function computePositions(notes: readonly Note[]): Position[] {
  return createFingeringSearch()
    .positionsOf(notes)
    .map((position) => ({ ...position }));
}

// The instrument the whole studio assumes: a four-string bass in standard tuning E1 A1 D2 G2
// (A4 = 440 Hz) with 21 frets, and the two records that carry a bass line through the system.

/** One sounding bass note. Note lists are sorted by `start` and never overlap. */
export interface Note {
  /** MIDI note number, `lowestMidi` to `highestMidi`. */
  midi: number;
  /** Onset in seconds on the track's time line, at least 0. */
  start: number;
  /** Release in seconds, greater than `start`. */
  end: number;
}

/** The fingering of one note; a position list runs parallel to its note list. */
export interface Position {
  /** Index into `bassStrings`: 0 = E, 1 = A, 2 = D, 3 = G. */
  string: number;
  /** 0 = open string, up to `fretCount`. */
  fret: number;
  /** Hand position: the fret under finger 1, 1 to `fretCount`. */
  anchor: number;
  /** 0 for an open string, else the fretting finger 1 (index) to 4 (little). */
  finger: number;
}

export interface BassString {
  readonly name: string;
  /** MIDI number of the open string. */
  readonly open: number;
}

/** The four strings, lowest first; the index is the string number used everywhere. */
export const bassStrings: readonly BassString[] = Object.freeze([
  Object.freeze({ name: 'E', open: 28 }),
  Object.freeze({ name: 'A', open: 33 }),
  Object.freeze({ name: 'D', open: 38 }),
  Object.freeze({ name: 'G', open: 43 }),
]);

/** Frets per string (fret numbers 0 to 21, the nut included as 0). */
export const fretCount = 21;

/** E1, the open lowest string. */
export const lowestMidi = bassStrings[0]!.open;

/** E4, the highest fret of the highest string. */
export const highestMidi = bassStrings[bassStrings.length - 1]!.open + fretCount;

/** Scale length in millimetres of the modelled bass; only ratios of it matter. */
const scaleLength = 864;

const pitchClassNames = ['C', 'C\u266F', 'D', 'D\u266F', 'E', 'F', 'F\u266F', 'G', 'G\u266F', 'A', 'A\u266F', 'B'];

/** The pitch name with its octave, sharps written with U+266F: 28 -> "E1", 42 -> "F♯2". */
export function noteName(midi: number): string {
  const pitchClass = ((midi % 12) + 12) % 12;
  return `${pitchClassNames[pitchClass]}${Math.floor(midi / 12) - 1}`;
}

/**
 * The index of the first note whose `end` lies after `time` (a note ending exactly at `time` is
 * finished), or the list length when there is none. Callers compare that note's `start` with `time`
 * to tell whether `time` lies inside it or in the gap before it.
 */
export function noteIndexAt(notes: readonly Note[], time: number): number {
  // Ends are non-decreasing along a sorted, non-overlapping list, so a binary search holds.
  let low = 0;
  let high = notes.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (notes[middle]!.end > time) high = middle;
    else low = middle + 1;
  }
  return low;
}

/** Distance of fret `fret` from the nut on the modelled scale: 0 at the nut, 432 at fret 12. */
export function fretDistance(fret: number): number {
  return scaleLength * (1 - Math.pow(2, -fret / 12));
}

// A bass line from a Standard MIDI File: picks the bass track, folds its notes into the range of
// the four-string bass, makes the line monophonic and derives the song's tempo from the file's
// tempo map. The file is read by the page's MIDI worker (`createMidiWorkerReader`), or else by a
// reader loaded on the first import, so pages that never see a MIDI file never load it.
import { highestMidi, lowestMidi, type Note } from '../model/bass-model';
import { longestTrackSeconds } from '../model/limits';
import { pickText, type TextPair } from '../text/text';

/** 2 MiB: the largest MIDI file accepted. */
export const maxMidiFileBytes = 2_097_152;

/** Notes starting closer than this to the previous kept note are part of its chord or flam. */
export const chordToleranceSeconds = 0.012;

// Float noise in tick-to-second sums must not turn a 12 ms gap into 11.999... ms.
const chordEpsilon = 1e-9;

export const midiTooLargeText: TextPair = ['Wybierz plik MIDI do 2 MB.', 'Choose a MIDI file up to 2 MB.'];
export const midiHeaderText: TextPair = [
  'Wybierz standardowy plik MIDI typu 0 lub 1.',
  'Choose a standard type 0 or type 1 MIDI file.',
];
export const midiUnreadableText: TextPair = ['Nie udało się odczytać pliku MIDI.', 'Could not read this MIDI file.'];
export const midiNoBassTrackText: TextPair = [
  'Wyeksportuj jedną ścieżkę basu do MIDI lub oznacz jej instrument jako bas.',
  'Export a single bass track to MIDI or assign it a bass instrument.',
];
export const midiNoNotesText: TextPair = [
  'Wybierz MIDI z jedną nutą naraz w zakresie E1–E4.',
  'Choose a MIDI bassline with one note at a time in the E1–E4 range.',
];
export const midiTooLongText: TextPair = ['Wybierz ścieżkę MIDI do 12 minut.', 'Choose a MIDI track up to 12 minutes long.'];

/** The imported line: sorted, non-overlapping notes in 28..64; `bpm` (40..220) only when derived. */
export interface MidiBassline {
  notes: Note[];
  /** The end of the last note, seconds. */
  duration: number;
  bpm?: number;
}

/** What the import reads of a parsed file: one track per file track, channel and program. */
export interface MidiFileTrack {
  name: string;
  channel: number;
  instrument: { number: number; name: string; percussion: boolean };
  notes: readonly { midi: number; ticks: number; durationTicks: number }[];
}

export interface MidiFileContent {
  header: { ppq: number; tempos: readonly { ticks: number; bpm: number }[] };
  tracks: readonly MidiFileTrack[];
}

/** Parses a whole file; throws on a file it cannot read. */
export type MidiReader = (bytes: Uint8Array) => MidiFileContent;

/** The bass line of a whole file's bytes; rejects with a `MidiRefusal` or the reader's own error. */
export type MidiLineReader = (bytes: Uint8Array) => Promise<MidiBassline>;

/** A file the import refuses, with the message the user sees. */
export class MidiRefusal extends Error {
  constructor(readonly text: TextPair) {
    super(text[1]);
  }
}

/**
 * The line read on the page's own thread, the file reader fetched as a chunk of its own on the
 * first call. The page reads through its worker instead (`createMidiWorkerReader`); this serves
 * where there is none.
 */
export async function loadMidiLineReader(): Promise<MidiLineReader> {
  const { readMidiFile } = await import('./midi-file-reader');
  return async (bytes) => readMidiBassline(bytes, readMidiFile);
}

/** At least 14 bytes, "MThd", format 0 or 1, and a time division in ticks per quarter note. */
export function checkMidiHeader(bytes: Uint8Array): boolean {
  if (bytes.length < 14) return false;
  if (String.fromCharCode(...bytes.subarray(0, 4)) !== 'MThd') return false;
  const format = (bytes[8]! << 8) | bytes[9]!;
  const division = (bytes[12]! << 8) | bytes[13]!;
  return format <= 1 && division !== 0 && division < 0x8000;
}

/** One tempo event placed on the time line: its own tempo runs from `time` on. */
interface TempoMark {
  ticks: number;
  bpm: number;
  time: number;
}

/**
 * The file's tempo map: 120 BPM until the first tempo event, each event's tempo from its own tick
 * on, each event's time reached at the tempo before it.
 */
export function tempoMap(header: MidiFileContent['header']): { marks: TempoMark[]; ticksToSeconds: (ticks: number) => number } {
  const { ppq } = header;
  const sorted = [...header.tempos].sort((a, b) => a.ticks - b.ticks);
  const marks: TempoMark[] = [];
  let previous: TempoMark = { ticks: 0, bpm: 120, time: 0 };
  for (const { ticks, bpm } of sorted) {
    const mark = { ticks, bpm, time: previous.time + ((ticks - previous.ticks) / ppq) * (60 / previous.bpm) };
    marks.push(mark);
    previous = mark;
  }
  // The last mark at or before `ticks`, found by halving: a file may hold many thousand tempo events.
  const ticksToSeconds = (ticks: number): number => {
    let low = 0;
    let high = marks.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (marks[middle]!.ticks <= ticks) low = middle + 1;
      else high = middle;
    }
    const base = low > 0 ? marks[low - 1]! : { ticks: 0, bpm: 120, time: 0 };
    return base.time + ((ticks - base.ticks) / ppq) * (60 / base.bpm);
  };
  return { marks, ticksToSeconds };
}

const bassWord = /\bbass\b/i;

/** The bass tracks: General MIDI bass programs, else tracks named bass, else the one usable track. */
export function chooseBassTracks(tracks: readonly MidiFileTrack[]): MidiFileTrack[] {
  const usable = tracks.filter((track) => track.channel !== 9 && !track.instrument.percussion && track.notes.length > 0);
  const byProgram = usable.filter((track) => track.instrument.number >= 32 && track.instrument.number <= 39);
  if (byProgram.length > 0) return byProgram;
  const byName = usable.filter((track) => bassWord.test(track.name) || bassWord.test(track.instrument.name));
  if (byName.length > 0) return byName;
  return usable.length === 1 ? usable : [];
}

/**
 * Into the bass's range and one note at a time: notes below E1 are raised by octaves, of a chord
 * or flam only the first (of simultaneous notes the lowest) survives, and a held note is cut where
 * the next begins. The input is not changed; an empty result means nothing was playable.
 */
export function foldMonophonic(notes: readonly Note[]): Note[] {
  const playable: Note[] = [];
  for (const note of notes) {
    const { start, end } = note;
    if (!Number.isFinite(start) || !Number.isFinite(end) || end <= start || start < 0) continue;
    let midi = note.midi;
    while (midi >= 16 && midi < lowestMidi) midi += 12;
    if (midi < lowestMidi || midi > highestMidi) continue;
    playable.push({ midi, start, end });
  }
  playable.sort((a, b) => a.start - b.start || a.midi - b.midi);
  const kept: Note[] = [];
  for (const note of playable) {
    const last = kept[kept.length - 1];
    if (last !== undefined) {
      if (note.start - last.start < chordToleranceSeconds - chordEpsilon) continue;
      if (note.start < last.end) last.end = note.start;
    }
    kept.push({ ...note });
  }
  return kept;
}

/**
 * The tempo weighted by how long each tempo holds within the line; tempos outside 35..240 BPM
 * are left out, and the rounded result counts only within 40..220.
 */
export function weightedTempo(marks: readonly { bpm: number; time: number }[], duration: number): number | undefined {
  if (marks.length === 0) return undefined;
  let weighted = 0;
  let total = 0;
  marks.forEach((mark, k) => {
    const start = Math.max(0, mark.time);
    const end = Math.min(duration, k + 1 < marks.length ? marks[k + 1]!.time : duration);
    const length = Math.max(0, end - start);
    if (length > 0 && Number.isFinite(mark.bpm) && mark.bpm >= 35 && mark.bpm <= 240) {
      weighted += mark.bpm * length;
      total += length;
    }
  });
  const average = total > 0 ? weighted / total : marks[0]!.bpm;
  const rounded = Math.round(average);
  return rounded >= 40 && rounded <= 220 ? rounded : undefined;
}

/**
 * The bass line of a whole Standard MIDI File read by `read`; throws a `MidiRefusal` for a file it
 * refuses, the reader's failures included.
 */
export function readMidiBassline(bytes: Uint8Array, read: MidiReader): MidiBassline {
  if (!checkMidiHeader(bytes)) throw new MidiRefusal(midiHeaderText);
  let content: MidiFileContent;
  try {
    content = read(bytes);
  } catch {
    // The reader's own texts (a broken chunk, a truncated file, a tempo of 0) mean nothing to the user.
    throw new MidiRefusal(midiUnreadableText);
  }
  const chosen = chooseBassTracks(content.tracks);
  if (chosen.length === 0) throw new MidiRefusal(midiNoBassTrackText);
  // Each tempo event's time is reached at the tempo before it, so that notes after a tempo change
  // land where they are heard.
  const { marks, ticksToSeconds } = tempoMap(content.header);
  const notes = foldMonophonic(
    chosen.flatMap((track) =>
      track.notes.map((note) => ({
        midi: note.midi,
        start: ticksToSeconds(note.ticks),
        end: ticksToSeconds(note.ticks + note.durationTicks),
      })),
    ),
  );
  if (notes.length === 0) throw new MidiRefusal(midiNoNotesText);
  const duration = notes[notes.length - 1]!.end;
  if (duration > longestTrackSeconds) throw new MidiRefusal(midiTooLongText);
  const bpm = weightedTempo(marks, duration);
  return bpm === undefined ? { notes, duration } : { notes, duration, bpm };
}

function refuse(pair: TextPair): Error {
  return new Error(pickText(pair));
}

/**
 * The bass line of a Standard MIDI File, or an Error whose message is in the page's language.
 * `loadReader` is called only for a file whose header passes.
 */
export async function importMidiBassline(
  file: Blob,
  loadReader: () => Promise<MidiLineReader> = loadMidiLineReader,
): Promise<MidiBassline> {
  if (file.size > maxMidiFileBytes) throw refuse(midiTooLargeText);
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    throw refuse(midiUnreadableText);
  }
  if (!checkMidiHeader(bytes)) throw refuse(midiHeaderText);
  try {
    const read = await loadReader();
    return await read(bytes);
  } catch (error) {
    throw refuse(error instanceof MidiRefusal ? error.text : midiUnreadableText);
  }
}

// Reads the tracks, notes and tempo map of a Standard MIDI File in time linear in its size: the
// events come from the midi-file parser; the tracks are split and the notes paired here in one
// pass (@tonejs/midi, which reads with the same parser, pairs in time quadratic in the notes).
import { DrumKitByPatchID, instrumentByPatchID } from '@tonejs/midi/dist/InstrumentMaps';
import { parseMidi } from 'midi-file';
import type { MidiFileContent, MidiFileTrack } from './midi-bassline';

type MidiFileNote = MidiFileTrack['notes'][number];

const percussionChannel = 9;

interface TrackParts {
  name?: string;
  program?: number;
  channel: number;
  notes: MidiFileNote[];
}

function silent(part: TrackParts): boolean {
  return part.notes.every((note) => note.ticks === 0 && note.durationTicks <= 0);
}

/** Note-ons of one key and channel still waiting for their note-off, oldest first. */
interface Waiting {
  notes: MidiFileNote[];
  head: number;
}

/**
 * The file's tracks, each file track split by channel and program (events without a channel stay
 * with its first part), and its tempo events. A note-on is paired with the next note-off of its
 * key and channel in its file track, first in first out, so a stray note-off at the note-on's
 * tick but before it in the file does not end the note; a note-on never ended is no note.
 * Throws on a file it cannot read and on a tempo of 0 microseconds per quarter note.
 */
export function readMidiFile(bytes: Uint8Array): MidiFileContent {
  const parsed = parseMidi(bytes);
  const ppq = parsed.header.ticksPerBeat;
  if (ppq === undefined) throw new Error('MIDI time in SMPTE frames');
  const tempos: { ticks: number; bpm: number }[] = [];
  const parts: TrackParts[] = [];
  for (const events of parsed.tracks) {
    // Events without a channel (meta events) go to the file track's first part, the others to the
    // part of their channel and its current program: a type-0 file's channels become tracks.
    const first = parts.length;
    const partIndex = new Map<number, number>();
    const programs = new Array<number>(16).fill(0);
    const waiting = new Map<number, Waiting>();
    let ticks = 0;
    for (const event of events) {
      ticks += event.deltaTime;
      let index = first;
      if (event.channel !== undefined) {
        if (event.type === 'programChange') programs[event.channel] = event.programNumber;
        const key = programs[event.channel]! * 16 + event.channel;
        index = partIndex.get(key) ?? first + partIndex.size;
        partIndex.set(key, index);
      }
      const part = (parts[index] ??= { channel: 0, notes: [] });
      switch (event.type) {
        case 'trackName':
          part.name ??= event.text;
          break;
        case 'setTempo':
          if (!(event.microsecondsPerBeat > 0)) throw new Error('MIDI tempo of 0 microseconds per quarter note');
          tempos.push({ ticks, bpm: 60_000_000 / event.microsecondsPerBeat });
          break;
        case 'programChange':
          part.program ??= event.programNumber;
          break;
        case 'noteOn': {
          const note = { midi: event.noteNumber, ticks, durationTicks: -1 };
          part.channel = event.channel;
          part.notes.push(note);
          const key = event.channel * 128 + event.noteNumber;
          const queue = waiting.get(key);
          if (queue === undefined) waiting.set(key, { notes: [note], head: 0 });
          else queue.notes.push(note);
          break;
        }
        case 'noteOff': {
          const queue = waiting.get(event.channel * 128 + event.noteNumber);
          // Nothing of the key sounding: a stray note-off, which ends nothing.
          if (queue === undefined || queue.head === queue.notes.length) break;
          const note = queue.notes[queue.head++]!;
          note.durationTicks = ticks - note.ticks;
          if (queue.head === queue.notes.length) {
            queue.notes.length = 0;
            queue.head = 0;
          }
          break;
        }
        default:
          break;
      }
    }
  }
  // A format-1 file's first track is its tempo map when it sounds no note.
  if (parsed.header.format === 1 && parts.length > 0 && silent(parts[0]!)) parts.shift();
  const tracks = parts.map((part): MidiFileTrack => {
    const number = part.program ?? 0;
    const percussion = part.channel === percussionChannel;
    const name = percussion ? (DrumKitByPatchID as Record<number, string | undefined>)[number] : instrumentByPatchID[number];
    return {
      name: part.name ?? '',
      channel: part.channel,
      instrument: { number, name: name ?? '', percussion },
      notes: part.notes.filter((note) => note.durationTicks >= 0),
    };
  });
  return { header: { ppq, tempos }, tracks };
}

import { describe, expect, it } from 'vitest';
import { readMidiFile } from './midi-file-reader';
import { midiFile, note, noteOff, program, tempo, trackName, type MidiEvent } from '../testing/midi-test-files';

const notesOf = (tracks: MidiEvent[][], options = {}) =>
  readMidiFile(midiFile(tracks, options)).tracks.map((track) => track.notes.map((n) => [n.midi, n.ticks, n.durationTicks]));

describe('readMidiFile', () => {
  // Each row: the events of one file track, and the notes of each part it gives.
  it.each<[string, MidiEvent[], number[][][]]>([
    ['a note off before the note on at the same tick ends nothing', [noteOff(0, 40), ...note(0, 480, 40)], [[[40, 0, 480]]]],
    ['a key struck again: first in, first out', [...note(0, 300, 40), ...note(100, 400, 40)], [[[40, 0, 300], [40, 100, 400]]]],
    ['a note off of another channel ends nothing', [...note(0, 480, 40), noteOff(100, 40, 1)], [[[40, 0, 480]], []]],
    ['a note on never ended is no note', [...note(0, 100, 40), ...note(200, 100, 41).slice(0, 1)], [[[40, 0, 100]]]],
    ['a note off of another key ends nothing', [...note(0, 480, 40), noteOff(100, 41)], [[[40, 0, 480]]]],
  ])('%s', (_, events, expected) => {
    expect(notesOf([events])).toEqual(expected);
  });

  it('pairs a note across a program change, keeping it in the part it began in', () => {
    const [on, off] = note(0, 480, 40);
    const { tracks } = readMidiFile(midiFile([[program(0, 33), on!, program(100, 34), off!]]));
    expect(tracks.map((t) => [t.instrument.number, t.notes.length])).toEqual([[33, 1], [34, 0]]);
    expect(tracks[0]!.notes[0]).toEqual({ midi: 40, ticks: 0, durationTicks: 480 });
  });

  it('splits a file track by channel and program, its name and meta events with the first part', () => {
    const band = [
      trackName('Band'),
      program(0, 33, 1),
      ...note(0, 10, 40, 1),
      ...note(0, 10, 60, 0),
      program(20, 0, 1),
      ...note(20, 10, 41, 1),
      ...note(30, 10, 36, 9),
    ];
    const { tracks } = readMidiFile(midiFile([band], { format: 0 }));
    const described = tracks.map((t) => [t.name, t.channel, t.instrument.number, t.instrument.name, t.instrument.percussion, t.notes.length]);
    expect(described).toEqual([
      ['Band', 1, 33, 'electric bass (finger)', false, 1],
      ['', 0, 0, 'acoustic grand piano', false, 1],
      ['', 1, 0, 'acoustic grand piano', false, 1],
      ['', 9, 0, 'standard kit', true, 1],
    ]);
  });

  it('leaves out a type-1 file\'s first track when it sounds no note, and lists every tempo', () => {
    const content = readMidiFile(midiFile([[trackName('Tempo'), tempo(0, 100), tempo(960, 60)], [...note(0, 480, 40)]]));
    expect(content.tracks.map((t) => t.notes.length)).toEqual([1]);
    expect(content.header).toEqual({ ppq: 480, tempos: [{ ticks: 0, bpm: 100 }, { ticks: 960, bpm: 60 }] });
  });

  it('throws on a tempo of 0 microseconds per quarter note, wherever it stands', () => {
    expect(() => readMidiFile(midiFile([[...note(0, 480, 40), tempo(960, Infinity), ...note(960, 480, 41)]]))).toThrow();
  });
});

import { describe, expect, it, vi } from 'vitest';
import {
  checkMidiHeader,
  chooseBassTracks,
  foldMonophonic,
  importMidiBassline,
  maxMidiFileBytes,
  type MidiFileTrack,
} from './midi-bassline';
import {
  midiFile,
  note,
  noteOff,
  padding,
  program,
  shortNotesFile,
  tempo,
  trackChunk,
  trackName,
  type MidiEvent,
} from '../testing/midi-test-files';
import { setLanguage } from '../text/text';

const blob = (bytes: Uint8Array<ArrayBuffer>) => new Blob([bytes]);
const importBytes = (bytes: Uint8Array<ArrayBuffer>) => importMidiBassline(blob(bytes));
const round = (x: number) => Math.round(x * 1e6) / 1e6;
const lines = (notes: { midi: number; start: number; end: number }[]) => notes.map((n) => [n.midi, round(n.start), round(n.end)]);

// One tick is one millisecond: 1,000 ticks a quarter note at 60 BPM.
const ms = { division: 1000 };
const at60 = tempo(0, 60);

describe('checkMidiHeader', () => {
  const header = (format: number, division: number, length = 14) =>
    midiFile([], { format, division }).subarray(0, length);
  it.each([
    ['format 0', header(0, 480), true],
    ['format 1', header(1, 96), true],
    ['format 2', header(2, 480), false],
    ['division 0', header(1, 0), false],
    ['SMPTE division 0x8000', header(1, 0x8000), false],
    ['division 0x7fff', header(1, 0x7fff), true],
    ['13 bytes', header(1, 480, 13), false],
    ['not MThd', Uint8Array.from([...'RIFF'].map((c) => c.charCodeAt(0)).concat(new Array(10).fill(0))), false],
  ])('%s', (_, bytes, ok) => {
    expect(checkMidiHeader(bytes)).toBe(ok);
  });
});

describe('importMidiBassline', () => {
  setLanguage('en');

  it.each<[string, MidiEvent[][], { division?: number; format?: number }, [number, number, number][], number | null]>([
    [
      'a drum track with program 33 on channel 10 is never chosen',
      [[program(0, 33, 9), ...note(0, 480, 36, 9)], [...note(0, 480, 45, 1)]],
      {},
      [[45, 0, 0.5]],
      null,
    ],
    [
      'programs 33 and 34 merge, an earlier note cut where the next begins',
      [
        [at60, program(0, 33, 0), ...note(0, 1000, 40, 0), ...note(2000, 500, 43, 0)],
        [program(0, 34, 1), ...note(500, 1000, 38, 1)],
        [program(0, 0, 2), ...note(0, 3000, 30, 2)],
      ],
      ms,
      [[40, 0, 0.5], [38, 0.5, 1.5], [43, 2, 2.5]],
      60,
    ],
    [
      'MIDI 20 is raised to 32; 15 and 65 are dropped',
      [[at60, ...note(0, 100, 20), ...note(200, 100, 15), ...note(400, 100, 65), ...note(600, 100, 64)]],
      ms,
      [[32, 0, 0.1], [64, 0.6, 0.7]],
      60,
    ],
    [
      'a three-note chord keeps its lowest note',
      [[at60, ...note(0, 500, 40), ...note(0, 500, 33), ...note(0, 500, 36)]],
      ms,
      [[33, 0, 0.5]],
      60,
    ],
    [
      'notes 10 ms apart keep the first; 12 ms apart both, the first cut to 12 ms',
      [[at60, ...note(0, 300, 40), ...note(10, 300, 43), ...note(1000, 300, 40), ...note(1012, 300, 43)]],
      ms,
      [[40, 0, 0.3], [40, 1, 1.012], [43, 1.012, 1.312]],
      60,
    ],
    [
      'ticks before the first tempo event run at 120 BPM, the event holds from its own tick',
      [[tempo(960, 60), ...note(900, 60, 40), ...note(960, 960, 41), ...note(1920, 480, 43)]],
      {},
      [[40, 0.9375, 1], [41, 1, 3], [43, 3, 4]],
      60,
    ],
    [
      'the tempo is weighted by how long each holds within the line',
      [[at60, tempo(1000, 150), ...note(0, 2500, 40)]],
      ms,
      [[40, 0, 1.6]],
      94,
    ],
    [
      'tempos of 20 and 300 BPM are left out of the average',
      [[tempo(0, 20), tempo(10, 100), tempo(20, 300), ...note(0, 4000, 40)]],
      ms,
      [[40, 0, 0.01 * 3 + 0.01 * 0.6 + 3980 * 0.0002]],
      100,
    ],
    ['with every tempo left out, a first tempo outside 40..220 gives none', [[tempo(0, 300), ...note(0, 100, 40)]], ms, [[40, 0, 0.02]], null],
    [
      'with every tempo left out, the first tempo is used',
      [[tempo(0, 100), tempo(0, 300), ...note(0, 100, 40)]],
      ms,
      [[40, 0, 0.02]],
      100,
    ],
    ['a file without tempo events has no bpm', [[...note(0, 480, 40)]], {}, [[40, 0, 0.5]], null],
    [
      'a type-0 file: its bass channel is taken apart from the piano',
      [[program(0, 0, 0), program(0, 35, 1), ...note(0, 480, 60, 0), ...note(0, 480, 64, 0), ...note(480, 480, 33, 1)]],
      { format: 0 },
      [[33, 0.5, 1]],
      null,
    ],
    [
      'with no bass program a piano track named Bass is chosen',
      [[trackName('Bass'), ...note(0, 480, 52)], [...note(0, 480, 40, 1)]],
      {},
      [[52, 0, 0.5]],
      null,
    ],
    ['a single usable track of any instrument is imported', [[program(0, 73), ...note(0, 480, 55)]], {}, [[55, 0, 0.5]], null],
    [
      'a stray note off of the key at the note on\'s tick, before it in the file, does not end the note',
      [[noteOff(0, 40), ...note(0, 480, 40)]],
      {},
      [[40, 0, 0.5]],
      null,
    ],
    [
      'a key struck again before its note off: each note off ends the oldest note still sounding',
      [[at60, ...note(0, 300, 40), ...note(100, 400, 40)]],
      ms,
      [[40, 0, 0.1], [40, 0.1, 0.5]],
      60,
    ],
  ])('%s', async (_, tracks, options, expected, bpm) => {
    const line = await importBytes(midiFile(tracks, options));
    expect(lines(line.notes)).toEqual(expected.map(([m, s, e]) => [m, round(s), round(e)]));
    expect(line.duration).toBeCloseTo(expected[expected.length - 1]![2], 9);
    expect(line.bpm ?? null).toBe(bpm);
  });

  it.each<[string, Uint8Array<ArrayBuffer>, string]>([
    ['a format-2 file', midiFile([[...note(0, 480, 40)]], { format: 2 }), 'Choose a standard type 0 or type 1 MIDI file.'],
    ['SMPTE time', midiFile([[...note(0, 480, 40)]], { division: 0xe728 }), 'Choose a standard type 0 or type 1 MIDI file.'],
    ['a 13-byte file', midiFile([]).slice(0, 13), 'Choose a standard type 0 or type 1 MIDI file.'],
    [
      'two unnamed piano tracks',
      midiFile([[...note(0, 480, 40)], [...note(0, 480, 45, 1)]]),
      'Export a single bass track to MIDI or assign it a bass instrument.',
    ],
    ['only drums', midiFile([[...note(0, 480, 36, 9)]]), 'Export a single bass track to MIDI or assign it a bass instrument.'],
    [
      'no note in the bass range',
      midiFile([[...note(0, 480, 15), ...note(480, 480, 70)]]),
      'Choose a MIDI bassline with one note at a time in the E1–E4 range.',
    ],
    [
      'a line ending at 720.06 s',
      midiFile([[at60, ...note(0, 720_060, 40)]], ms),
      'Choose a MIDI track up to 12 minutes long.',
    ],
    ['a tempo of 0 at the start', midiFile([[tempo(0, Infinity), ...note(0, 100, 40)]], ms), 'Could not read this MIDI file.'],
    [
      'a tempo of 0 after the first note',
      midiFile([[at60, ...note(0, 100, 40), tempo(500, Infinity), ...note(1000, 100, 41), ...note(2000, 100, 43)]], ms),
      'Could not read this MIDI file.',
    ],
    [
      'a broken track chunk',
      Uint8Array.from([...'MThd\0\0\0\x06\0\x01\0\x01\x01\xe0XTrk\0\0\0\x04\0\xff\x2f\0'].map((c) => c.charCodeAt(0))),
      'Could not read this MIDI file.',
    ],
  ])('refuses %s', async (_, bytes, message) => {
    await expect(importBytes(bytes)).rejects.toThrow(message);
  });

  it('imports a line ending at exactly 720.05 s', async () => {
    const line = await importBytes(midiFile([[at60, ...note(0, 720_050, 40)]], ms));
    expect(line.duration).toBe(720.05);
  });

  it('reads a file of exactly 2 MiB and refuses one byte more before reading it', async () => {
    const base = midiFile([[...note(0, 480, 40), padding(0)]]).length;
    // The padding's length field grows from one byte to three for a payload this size.
    const exact = midiFile([[...note(0, 480, 40), padding(maxMidiFileBytes - base - 2)]]);
    expect(exact.length).toBe(maxMidiFileBytes);
    expect((await importBytes(exact)).notes).toEqual([{ midi: 40, start: 0, end: 0.5 }]);
    const arrayBuffer = vi.fn();
    const tooLarge = { size: maxMidiFileBytes + 1, arrayBuffer } as unknown as Blob;
    await expect(importMidiBassline(tooLarge)).rejects.toThrow('Choose a MIDI file up to 2 MB.');
    expect(arrayBuffer).not.toHaveBeenCalled();
  });

  it('reads a 2 MB file of short notes in one go', { timeout: 30_000 }, async () => {
    const { file, notes } = shortNotesFile(maxMidiFileBytes);
    expect(notes).toBeGreaterThan(349_000);
    const line = await importBytes(file);
    // A note every 2 ticks (1.92 ms) at 130 BPM: of every 7 notes within the chord tolerance, the first.
    expect(line.notes.length).toBe(Math.ceil(notes / 7));
    expect(line.duration).toBeLessThan(720);
    expect(line.bpm).toBe(130);
  });

  it('words its refusals in the current language', async () => {
    setLanguage('pl');
    try {
      await expect(importBytes(midiFile([[...note(0, 480, 40)]], { format: 2 }))).rejects.toThrow(
        'Wybierz standardowy plik MIDI typu 0 lub 1.',
      );
    } finally {
      setLanguage('en');
    }
  });

  it('loads the reader only for a file whose header passes', async () => {
    const loadReader = vi.fn(async () => () => {
      throw new Error('reader text');
    });
    await expect(importMidiBassline(blob(midiFile([], { format: 2 })), loadReader)).rejects.toThrow('type 0 or type 1');
    expect(loadReader).not.toHaveBeenCalled();
    await expect(importMidiBassline(blob(midiFile([])), loadReader)).rejects.toThrow('Could not read this MIDI file.');
    expect(loadReader).toHaveBeenCalledTimes(1);
  });

  it('keeps the chunk builder honest: a track chunk counts its own bytes', () => {
    const chunk = trackChunk(note(0, 1, 40));
    expect(chunk.length - 8).toBe((chunk[4]! << 24) | (chunk[5]! << 16) | (chunk[6]! << 8) | chunk[7]!);
  });
});

describe('chooseBassTracks', () => {
  const track = (name: string, instrument: string, number = 0, channel = 0): MidiFileTrack => ({
    name,
    channel,
    instrument: { number, name: instrument, percussion: channel === 9 },
    notes: [{ midi: 40, ticks: 0, durationTicks: 1 }],
  });
  it.each([
    ['Bass', 'acoustic grand piano', true],
    ['', 'slap bass 1', true],
    ['', 'lead 8 (bass + lead)', true],
    ['Contrabass', 'acoustic grand piano', false],
    ['Basses', 'acoustic grand piano', false],
    ['BASS-line', 'acoustic grand piano', true],
  ])('the name %j with instrument %j counts as bass: %s', (name, instrument, chosen) => {
    const candidates = [track(name, instrument), track('Piano', 'acoustic grand piano')];
    expect(chooseBassTracks(candidates)).toEqual(chosen ? [candidates[0]] : []);
  });

  it('takes a bass program before a bass name, and never a track without notes', () => {
    const named = track('Bass', 'acoustic grand piano');
    const programmed = track('', 'electric bass (finger)', 33, 1);
    const silent = { ...track('', 'fretless bass', 35, 2), notes: [] };
    expect(chooseBassTracks([named, programmed, silent])).toEqual([programmed]);
  });
});

describe('foldMonophonic', () => {
  it('drops notes that are not finite, start before 0 or end by their start, and leaves its input alone', () => {
    const input = [
      { midi: 40, start: Number.NaN, end: 1 },
      { midi: 40, start: -0.1, end: 1 },
      { midi: 40, start: 1, end: 1 },
      { midi: 40, start: 2, end: Number.POSITIVE_INFINITY },
      { midi: 41, start: 3, end: 4 },
      { midi: 43, start: 3.5, end: 5 },
    ];
    const copy = structuredClone(input);
    expect(foldMonophonic(input)).toEqual([
      { midi: 41, start: 3, end: 3.5 },
      { midi: 43, start: 3.5, end: 5 },
    ]);
    expect(input).toEqual(copy);
  });
});

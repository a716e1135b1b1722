// Single-defect mutations of a valid header, each of which makes a file unreadable. Shared by the
// reader's tests (each is refused) and the writer's (none of them is ever written).

import { candidate } from './project-test-data';

type Json = Record<string, any>;

export interface HeaderDefect {
  name: string;
  /** Changes a copy of `validHeader()` in place. */
  mutate: (header: Json) => void;
  /** The defect lies in the track directory, which the writer builds itself. */
  tracks?: true;
}

export const headerDefects: HeaderDefect[] = [
  { name: 'duration 0', mutate: (h) => (h.duration = 0) },
  {
    // Nothing else in the header is bounded by the duration, so only the duration's own rule can refuse it.
    name: 'duration 0 with nothing timed',
    mutate: (h) => {
      Object.assign(h, { duration: 0, time: 0, notes: [], bassKicks: [] });
      ['grid', 'loop', 'stemDuration', 'noteFilter'].forEach((key) => delete h[key]);
    },
  },
  { name: 'duration 720.06', mutate: (h) => (h.duration = 720.06) },
  { name: 'duration as text', mutate: (h) => (h.duration = '200') },
  { name: 'duration missing', mutate: (h) => delete h.duration },
  { name: 'time negative', mutate: (h) => (h.time = -0.001) },
  { name: 'time missing', mutate: (h) => delete h.time },
  { name: 'time beyond the longest project', mutate: (h) => (h.time = 720.1) },
  { name: 'bpm 34.9', mutate: (h) => (h.bpm = 34.9) },
  { name: 'bpm 240.1', mutate: (h) => (h.bpm = 240.1) },
  { name: 'bpm null', mutate: (h) => (h.bpm = null) },
  { name: 'grid null', mutate: (h) => (h.grid = null) },
  { name: 'grid of 3 beats', mutate: (h) => (h.grid.beatsPerBar = 3) },
  { name: 'grid anchor after the end', mutate: (h) => (h.grid.anchorTime = 200.003) },
  { name: 'grid beat of 241 bpm', mutate: (h) => (h.grid.beatSeconds = 0.2489) },
  { name: 'grid beat of 34 bpm', mutate: (h) => (h.grid.beatSeconds = 60 / 34) },
  { name: 'notes missing', mutate: (h) => delete h.notes },
  { name: 'notes overlapping', mutate: (h) => (h.notes[1].start = 0.49) },
  { name: 'notes out of order', mutate: (h) => h.notes.reverse() },
  { name: 'note of midi 27', mutate: (h) => (h.notes[0].midi = 27) },
  { name: 'note of midi 65', mutate: (h) => (h.notes[0].midi = 65) },
  { name: 'note of midi 40.5', mutate: (h) => (h.notes[0].midi = 40.5) },
  { name: 'note without length', mutate: (h) => (h.notes[2].end = 2) },
  { name: 'note ending 3 ms after the end', mutate: (h) => h.notes.push({ midi: 40, start: 199, end: 200.003 }) },
  { name: 'note that is not an object', mutate: (h) => h.notes.push(40) },
  { name: 'bassKicks missing', mutate: (h) => delete h.bassKicks },
  { name: 'kick ending before it starts', mutate: (h) => (h.bassKicks[0].end = 0.9) },
  { name: 'kick without end', mutate: (h) => delete h.bassKicks[0].end },
  { name: 'tracks empty', mutate: (h) => (h.tracks = []), tracks: true },
  { name: 'tracks missing', mutate: (h) => delete h.tracks, tracks: true },
  { name: 'track id repeated', mutate: (h) => (h.tracks[0].id = 'bass'), tracks: true },
  { name: 'track id unknown', mutate: (h) => (h.tracks[0].id = 'drums'), tracks: true },
  { name: 'track size fractional', mutate: (h) => (h.tracks[0].size = 49.5), tracks: true },
  { name: 'track without name', mutate: (h) => delete h.tracks[0].name, tracks: true },
  { name: 'track type not text', mutate: (h) => (h.tracks[1].type = 1), tracks: true },
  { name: 'noteFilter null', mutate: (h) => (h.noteFilter = null) },
  {
    name: 'noteFilter without a bass track',
    mutate: (h) => {
      h.tracks.pop();
      h.tracks.push({ id: 'kick', size: 20, name: 'kick.wav', type: '' });
    },
    tracks: true,
  },
  { name: 'analysis version 2', mutate: (h) => (h.noteFilter.analysis.version = 2) },
  { name: 'analysis source unknown', mutate: (h) => (h.noteFilter.analysis.source = 'midi') },
  { name: 'suggested ceiling 39', mutate: (h) => (h.noteFilter.analysis.suggestedMaxMidi = 39) },
  { name: 'kick midi 65', mutate: (h) => (h.noteFilter.analysis.kickMidi = 65) },
  { name: 'reference level 101 dB', mutate: (h) => (h.noteFilter.analysis.coreRef = 101) },
  { name: 'kick reference null', mutate: (h) => (h.noteFilter.analysis.kickRef = null) },
  { name: 'candidate level -121 dB', mutate: (h) => (h.noteFilter.analysis.candidates[0].rmsDb = -121) },
  { name: 'candidate attack 1.1', mutate: (h) => (h.noteFilter.analysis.candidates[0].attack = 1.1) },
  { name: 'candidate without confidence', mutate: (h) => delete h.noteFilter.analysis.candidates[0].confidence },
  { name: 'candidate kick level null', mutate: (h) => (h.noteFilter.analysis.candidates[1].kickDb = null) },
  { name: 'candidates overlapping', mutate: (h) => (h.noteFilter.analysis.candidates[1].start = 0.3) },
  {
    name: 'candidate after the analysed stem',
    mutate: (h) => h.noteFilter.analysis.candidates.push(candidate(40, 199, 199.6)),
  },
  { name: 'ceiling 65', mutate: (h) => (h.noteFilter.settings.maxMidi = 65) },
  { name: 'simplify 1.5', mutate: (h) => (h.noteFilter.settings.simplify = 1.5) },
  { name: 'removed edits not a list', mutate: (h) => (h.noteFilter.edits.removed = {}) },
  { name: '10,002 removed edits', mutate: (h) => (h.noteFilter.edits.removed = Array(10_002).fill({ midi: 40, start: 1, end: 2 })) },
  { name: 'removed note of midi 70', mutate: (h) => h.noteFilter.edits.removed.push({ midi: 70, start: 1, end: 2 }) },
  { name: 'inserted notes overlapping', mutate: (h) => h.noteFilter.edits.inserted.push({ midi: 30, start: 2.5, end: 4 }) },
  {
    name: 'inserted note after the end',
    mutate: (h) => h.noteFilter.edits.inserted.push({ midi: 30, start: 199, end: 200.01 }),
  },
  { name: 'mixer missing', mutate: (h) => delete h.mixer },
  { name: 'trim 9.5', mutate: (h) => (h.mixer.bassTrim = 9.5) },
  { name: 'trim 10', mutate: (h) => (h.mixer.bassTrim = 10) },
  { name: 'trim -25', mutate: (h) => (h.mixer.kickTrim = -25) },
  { name: 'kickMuted missing', mutate: (h) => delete h.mixer.kickMuted },
  { name: 'mute flag as text', mutate: (h) => (h.mixer.backing = 'false') },
  { name: 'loop null', mutate: (h) => (h.loop = null) },
  { name: 'loop of 0.0999 s', mutate: (h) => (h.loop = { start: 1, end: 1.0999, enabled: true }) },
  { name: 'loop ending after the end', mutate: (h) => (h.loop = { start: 190, end: 200.01, enabled: false }) },
  { name: 'loop before the start', mutate: (h) => (h.loop.start = -0.5) },
  { name: 'loop without enabled', mutate: (h) => delete h.loop.enabled },
];

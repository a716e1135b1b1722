import { describe, expect, it } from 'vitest';
import type { Note } from '../../model/bass-model';
import { defaultMixer } from '../../model/mixer-state';
import type { LoadedProject } from '../../project/project-document';
import { createSessionState, type GuideTrack, type SessionState, type TrackAnalysis } from './session-state';
import * as to from './session-transitions';

const file = (name: string) => new File([], name);
const track = (name: string, duration = 10): TrackAnalysis => ({
  file: file(name),
  duration,
  peaks: new Float32Array(2),
  bassPeaks: new Float32Array(2),
  kick: null,
});
const notes: Note[] = [{ midi: 33, start: 0, end: 1 }];
const synthGuide: GuideTrack = { notes, duration: 8, clip: new Blob(), kicks: [], synthesized: true };
const stem = { file: file('bass.wav'), duration: 10 };
const analysedGuide = {
  notes,
  duration: 10,
  clip: stem.file,
  kicks: [{ start: 1, end: 1.05 }],
  stem,
  synthesized: false,
  analysis: { source: 'stem', suggestedMaxMidi: 60 },
} as unknown as GuideTrack;
const trimmed = { ...defaultMixer(), kickTrim: 3, bassTrim: -6, backing: true };
const mix = track('song.wav');
const backing = track('backing.wav');
const kick = track('kick.wav');
const controller = new AbortController();

/** A session with the bass stem, the song, a backing and a kick stem loaded, a load running and the transport moved. */
function loaded(): SessionState {
  return {
    ...createSessionState(),
    mix,
    backing,
    kick,
    guide: analysedGuide,
    stem,
    guideName: 'bass.wav',
    synthesized: false,
    demo: false,
    busy: true,
    loadGeneration: 4,
    separation: controller,
    separationTimer: 7,
    mixer: { ...trimmed },
    locator: 3,
    stoppedAtLocator: true,
    scrubResume: true,
    projectName: 'Take.velkor',
    notes,
    duration: 10,
  };
}

type Case = [name: string, before: () => SessionState, transition: (session: SessionState) => unknown, after: Partial<SessionState>];

const cases: Case[] = [
  [
    'a new session starts its notes with no project name',
    loaded,
    (s) => to.sessionStarted(s, [], 4, true),
    { notes: [], duration: 4, demo: true, projectName: '', mix, locator: 3 },
  ],
  ['a new session takes its transport back to the start', loaded, to.transportReset, { locator: 0, stoppedAtLocator: false, scrubResume: undefined }],
  [
    'clearing the tracks keeps the song but drops the bass, its stems and the mixer',
    loaded,
    to.tracksCleared,
    { mix, backing, guide: undefined, stem: undefined, kick: undefined, noteFilter: undefined, guideName: '', synthesized: false, mixer: defaultMixer() },
  ],
  [
    'a reset overtakes every load and separation and drops every track',
    loaded,
    to.sessionReset,
    {
      separation: undefined,
      separationTimer: 0,
      loadGeneration: 5,
      busy: false,
      mix: undefined,
      backing: undefined,
      kick: undefined,
      guide: undefined,
      stem: undefined,
      noteFilter: undefined,
      guideName: '',
      synthesized: false,
      mixer: defaultMixer(),
    },
  ],
  ['the demo phrase is a synthesized bass track', createSessionState, (s) => to.demoInstalled(s, synthGuide), { guide: synthGuide, synthesized: true }],
  [
    'a bass track laid alone starts from a fresh mixer and a fresh note filter',
    () => ({ ...createSessionState(), mixer: { ...trimmed } }),
    (s) => to.guideInstalled(s, 'bass.wav', analysedGuide),
    { guide: analysedGuide, guideName: 'bass.wav', stem, synthesized: false, mixer: defaultMixer() },
  ],
  [
    'a bass track laid under a song keeps the mixer',
    () => ({ ...createSessionState(), mix, mixer: { ...trimmed }, stem }),
    (s) => to.guideInstalled(s, 'line.mid', synthGuide),
    { guide: synthGuide, guideName: 'line.mid', stem: undefined, noteFilter: undefined, synthesized: true, mixer: trimmed },
  ],
  ['a full song replaces the song and its backing', loaded, (s) => to.mixInstalled(s, track('new.wav')), { backing: undefined, kick }],
  [
    'a backing beside a song takes the kick stem’s place',
    loaded,
    (s) => to.backingInstalled(s, backing),
    { backing, kick: undefined, mixer: { ...trimmed, kickTrim: 0 } },
  ],
  [
    'a backing alone leaves the mixer',
    () => ({ ...createSessionState(), mixer: { ...trimmed } }),
    (s) => to.backingInstalled(s, backing),
    { backing, mixer: trimmed },
  ],
  [
    'an accepted separation plays the bass alone over the bass-free backing, the kick out after a learned split',
    () => ({ ...loaded(), kick: undefined, mixer: { ...trimmed, solo: 'bass' } }),
    (s) => to.separationAccepted(s, kick, 'stem'),
    { kick, mixer: { ...trimmed, backing: false, backingReduced: true, bass: true, kickMuted: true } },
  ],
  [
    'an accepted DSP separation leaves the kick in',
    loaded,
    (s) => to.separationAccepted(s, kick, 'dsp'),
    { mixer: { ...trimmed, backing: false, backingReduced: true, bass: true, kickMuted: false } },
  ],
  [
    'an opened project replaces every track and the mixer; its bass is audio of its own',
    loaded,
    (s) =>
      to.projectApplied(
        s,
        { files: { bass: stem.file }, stemDuration: 10, mixer: { ...trimmed, input: true } } as unknown as LoadedProject,
        { guide: synthGuide },
      ),
    { mix: undefined, backing: undefined, kick: undefined, guide: synthGuide, synthesized: false, guideName: 'bass.wav', stem, mixer: { ...trimmed, input: true } },
  ],
  [
    'an opened project without a bass has no stem',
    loaded,
    (s) => to.projectApplied(s, { files: {}, mixer: defaultMixer() } as unknown as LoadedProject, { mix }),
    { mix, backing: undefined, kick: undefined, guideName: '', stem: undefined, guide: undefined, synthesized: false, mixer: defaultMixer() },
  ],
  ['a load takes the next generation and locks the files', createSessionState, to.loadStarted, { loadGeneration: 1, busy: true }],
  ['a load ends', loaded, to.loadEnded, { busy: false, loadGeneration: 4 }],
  ['a pick locks the files without a generation', createSessionState, to.pickStarted, { busy: true, loadGeneration: 0 }],
  ['a separation starts', createSessionState, (s) => to.separationStarted(s, controller), { separation: controller }],
  ['a separation ends', loaded, to.separationEnded, { separation: undefined }],
  ['a stopped transport returns to the start next', loaded, to.locatorLeft, { stoppedAtLocator: false }],
  ['a scrub ends', loaded, to.scrubEnded, { scrubResume: undefined }],
  ['grid capture starts with no taps', () => ({ ...createSessionState(), gridTaps: [1, 2] }), (s) => to.gridCaptureSet(s, true), { gridCapture: true, gridTaps: [] }],
  ['no tempo is known', () => ({ ...createSessionState(), bpm: 90 }), (s) => to.songBpmSet(s, undefined), { bpm: undefined }],
  ['a trim turns one knob', loaded, (s) => to.mixerTrimmed(s, 'inputTrim', -3), { mixer: { ...trimmed, inputTrim: -3 } }],
];

describe('session transitions', () => {
  it.each(cases)('%s', (_name, before, transition, after) => {
    const session = before();
    const untouched = { ...session };
    transition(session);
    for (const [key, value] of Object.entries(after)) expect(session[key as keyof SessionState], key).toEqual(value);
    // Every field the case does not name is as it was.
    for (const key of Object.keys(untouched) as (keyof SessionState)[]) {
      if (!(key in after) && key !== 'noteFilter' && key !== 'bassKicks') expect(session[key], key).toEqual(untouched[key]);
    }
  });

  it('a hand edit is kept for the note filter only when there is one', () => {
    const session = createSessionState();
    to.noteEditRecorded(session, undefined, notes[0]);
    expect(session.noteFilter).toBeUndefined();
    session.noteFilter = { edits: { removed: [], inserted: [] } } as unknown as SessionState['noteFilter'];
    to.noteEditRecorded(session, undefined, notes[0]);
    expect(session.noteFilter!.edits.inserted).toEqual(notes);
  });

  it('a bass track with an analysis gets the note filter of its source', () => {
    const session = createSessionState();
    to.guideInstalled(session, 'bass.wav', analysedGuide);
    expect(session.noteFilter).toMatchObject({ analysis: analysedGuide.analysis, edits: { removed: [], inserted: [] } });
    expect(session.noteFilter!.settings).toBeDefined();
  });
});

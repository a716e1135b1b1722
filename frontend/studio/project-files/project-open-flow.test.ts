// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TrackResult } from '../../analysis/transcription-client';
import type { ClipReader } from '../../playback/clip-reader';
import type { ProjectDocument, ProjectFiles } from '../../project/project-document';
import { writeProject } from '../../project/write-project';
import { bytesOf, validDocument } from '../../testing/project-test-data';
import { sessionSnapshots } from '../../testing/session-snapshot';
import { startTestStudio, trackResult } from '../../testing/studio-test-services';
import { setLanguage } from '../../text/text';

beforeEach(() => setLanguage('en'));
afterEach(() => {
  document.body.innerHTML = '';
});

const $ = (id: string) => document.getElementById(id)!;
const track = (name: string, seed: number) => new File([bytesOf(40, seed)], name, { type: 'audio/wav' });

function projectFile(document: ProjectDocument, files: ProjectFiles, name = 'Take.velkor'): File {
  return new File([writeProject(document, files)], name);
}

/** A document without a note filter or stem length, which a project without a bass track needs. */
function plainDocument(): ProjectDocument {
  const { noteFilter: _noteFilter, stemDuration: _stemDuration, ...document } = validDocument();
  return document;
}

interface OpenOptions {
  /** The analysed length of each named file (the project's 200 s when not named). */
  lengths?: Record<string, number>;
  /** The tempo the analysis finds in each named file (99 BPM when not named). */
  bpms?: Record<string, number | undefined>;
}

/** Work the test does as a read of a track begins, with the track's name. */
interface StepHooks {
  analyse?: (name: string) => void;
  clip?: (name: string) => void;
  probe?: (name: string) => void;
}

/**
 * The studio on the demo phrase. `log` tells the order in which the open read the project's
 * tracks: their analyses, the player's readers and the probe of the bass.
 */
function openStudio({ lengths = {}, bpms = {} }: OpenOptions = {}) {
  const log: string[] = [];
  const hooks: StepHooks = {};
  /** Files whose analysis never ends. */
  const pending = new Set<string>();
  const test = startTestStudio({
    transcription: {
      analyseBassTrack: vi.fn(async () => Promise.reject(new Error('a project is not transcribed again'))),
      analyseTrack: vi.fn(async (file: File): Promise<TrackResult> => {
        if (pending.has(file.name)) return new Promise<TrackResult>(() => {});
        log.push(`analyse ${file.name}`);
        hooks.analyse?.(file.name);
        const bpm = file.name in bpms ? bpms[file.name] : 99;
        return { ...trackResult(file.name, lengths[file.name] ?? 200, bpm), file };
      }),
    },
  });
  const clip = test.player.clip.bind(test.player);
  vi.spyOn(test.player, 'clip').mockImplementation(async (blob): Promise<ClipReader | undefined> => {
    const name = (blob as File).name;
    log.push(`clip ${name}`);
    hooks.clip?.(name);
    const reader = await clip(blob);
    return reader && {
      read: async (start, end) => {
        log.push(`read ${start}-${end}`);
        hooks.probe?.(name);
        return reader.read(start, end);
      },
    };
  });
  const fileButtonsLocked = () => [...document.querySelectorAll<HTMLButtonElement>('[data-file]')].every((b) => b.disabled);
  return { ...test, log, hooks, pending, fileButtonsLocked, snapshot: sessionSnapshots() };
}

/** Everything in the session but the load generation, which every open takes, and the player's tracks. */
function snapshot(test: ReturnType<typeof openStudio>) {
  const { loadGeneration: _generation, ...session } = test.snapshot(test.studio.session);
  return { ...session, playerLoads: test.player.loads.length };
}

describe('opening a project', () => {
  it('replaces the session by the project and says so', async () => {
    const test = openStudio();
    $('separation-status').textContent = 'Bass-free backing ready.';
    const kick = track('kick.wav', 3);
    const loads = test.player.loads.length;
    const done = test.studio.openProject(projectFile(validDocument(), { mix: track('Song.mp3', 1), bass: track('line.wav', 2), kick }));
    expect(test.studio.session.busy).toBe(true);
    expect(test.fileButtonsLocked()).toBe(true);
    expect($('project-status').textContent).toBe('Opening · Take.velkor');
    await done;

    const session = test.studio.session;
    const document = validDocument();
    expect(test.log).toEqual(['analyse Song.mp3', 'clip Song.mp3', 'clip line.wav', 'analyse kick.wav', 'clip kick.wav', 'read 0-0.05']);
    expect(session.demo).toBe(false);
    expect(session.mix?.file.name).toBe('Song.mp3');
    expect(session.kick?.file.name).toBe('kick.wav');
    expect(session.backing).toBeUndefined();
    expect(session.guideName).toBe('line.wav');
    expect(session.guide?.clip).toBe(session.stem?.file);
    expect(session.stem?.duration).toBe(199.5);
    expect(session.synthesized).toBe(false);
    expect(session.noteFilter).toEqual(document.noteFilter);
    expect(session.notes).toEqual(document.notes);
    expect(session.duration).toBe(200);
    expect(session.mixer).toEqual({ ...document.mixer, input: true });
    expect(session.bassKicks).toEqual(document.bassKicks);
    // The grid's tempo wins over the stored one, as the grid comes after the session start.
    expect(session.grid).toEqual(document.grid);
    expect(session.bpm).toBe(120);
    expect($('source-name').textContent).toBe('Song.mp3');
    // The player gets the song, the bass and the kick in one load, the loop, and the stored place.
    expect(test.player.loads).toHaveLength(loads + 1);
    const { sources, length } = test.player.loads.at(-1)!;
    expect(length).toBe(200);
    expect([sources.full?.clip, sources.bass, sources.kick]).toEqual([session.mix?.playClip, session.guide?.playClip, session.kick?.playClip]);
    expect(test.player.loops.at(-1)).toEqual(document.loop);
    expect(test.player.currentTime).toBe(12.5);
    expect(test.player.mixes.at(-1)!.state).toEqual(session.mixer);
    expect($('kick-controls').hidden).toBe(true);
    expect($('kick-toggle').getAttribute('aria-pressed')).toBe('true');
    expect($('kick-status').textContent).toBe('Playing with reduced kick drum.');
    expect($('separation-status').textContent).toBe('');
    expect(session.projectName).toBe('Take.velkor');
    expect($('project-status').textContent).toBe('Opened · Take.velkor');
    expect($('project-status').title).toBe('Take.velkor');
    expect(session.busy).toBe(false);
    expect(test.fileButtonsLocked()).toBe(false);
  });

  it('reads song, backing, bass clip and kick stem one after another', async () => {
    const test = openStudio();
    const files = { mix: track('Song.mp3', 1), backing: track('Back.wav', 2), bass: track('line.wav', 3), kick: track('kick.wav', 4) };
    await test.studio.openProject(projectFile(validDocument(), files));
    expect(test.log).toEqual([
      'analyse Song.mp3',
      'clip Song.mp3',
      'analyse Back.wav',
      'clip Back.wav',
      'clip line.wav',
      'analyse kick.wav',
      'clip kick.wav',
      'read 0-0.05',
    ]);
    expect(test.studio.session.guide?.duration).toBe(199.5);
    expect($('project-status').textContent).toBe('Opened · Take.velkor');
  });

  it('opens a bare bass track with its kick controls, the song tempo falling back to none', async () => {
    const test = openStudio();
    const { bpm: _bpm, grid: _grid, loop: _loop, ...document } = validDocument();
    await test.studio.openProject(projectFile({ ...document, time: 0, bassKicks: [] }, { bass: track('line.wav', 2) }));
    expect(test.studio.session.bpm).toBeUndefined();
    expect(test.player.currentTime).toBe(0);
    expect(test.player.loops.at(-1)).toBeNull();
    expect($('kick-controls').hidden).toBe(false);
    expect($('kick-toggle').getAttribute('aria-pressed')).toBe('true');
    expect($('kick-status').textContent).toBe('No kick drum detected.');
    expect($('project-status').textContent).toBe('Opened · Take.velkor');
  });

  it.each<[string, number | undefined, number | undefined, number | undefined, number | undefined]>([
    ['the stored tempo first', 120, 90, 80, 120],
    ["then the song's", undefined, 90, 80, 90],
    ["then the backing's", undefined, undefined, 80, 80],
    ['none without any', undefined, undefined, undefined, undefined],
  ])('takes %s', async (_case, stored, song, backing, expected) => {
    const test = openStudio({ bpms: { 'Song.mp3': song, 'Back.wav': backing } });
    const { bpm: _bpm, grid: _grid, ...document } = validDocument();
    const files = { mix: track('Song.mp3', 1), backing: track('Back.wav', 2), bass: track('line.wav', 3) };
    await test.studio.openProject(projectFile({ ...document, ...(stored ? { bpm: stored } : {}) }, files));
    expect($('project-status').textContent).toBe('Opened · Take.velkor');
    expect(test.studio.session.bpm).toBe(expected);
  });

  it.each([
    [
      'a truncated file',
      async () => new File([(await projectFile(plainDocument(), { mix: track('Song.mp3', 1) }).arrayBuffer()).slice(0, -1)], 'Cut.velkor'),
      {},
      'Could not read the VEL-KOR project.',
    ],
    ['a kick stem alone', async () => projectFile(plainDocument(), { kick: track('kick.wav', 3) }), {}, 'Could not read the VEL-KOR project.'],
    [
      'a song 0.2 s longer than the project',
      async () => projectFile(plainDocument(), { mix: track('Song.mp3', 1) }),
      { 'Song.mp3': 200.2 },
      'Track durations in the project do not match the mix.',
    ],
    [
      'a kick stem 0.2 s shorter',
      async () => projectFile(plainDocument(), { mix: track('Song.mp3', 1), kick: track('kick.wav', 3) }),
      { 'kick.wav': 199.8 },
      'Track durations in the project do not match the mix.',
    ],
  ])('refuses %s and keeps the session', async (_case, makeFile, lengths, message) => {
    const test = openStudio({ lengths });
    const file = await makeFile();
    const before = snapshot(test);
    await test.studio.openProject(file);
    expect($('project-status').textContent).toBe(message);
    expect($('project-status').hasAttribute('data-error')).toBe(true);
    expect(snapshot(test)).toEqual(before);
    expect(test.fileButtonsLocked()).toBe(false);
  });

  it('opens a song 0.1 s longer than the project', async () => {
    const test = openStudio({ lengths: { 'Song.mp3': 200.1 } });
    await test.studio.openProject(projectFile(plainDocument(), { mix: track('Song.mp3', 1) }));
    expect($('project-status').textContent).toBe('Opened · Take.velkor');
    expect(test.studio.session.mix?.duration).toBe(200.1);
  });

  it.each([
    ['an analysis message', new Error('Could not decode this file. Try exporting it as PCM WAV.'), 'Could not decode this file. Try exporting it as PCM WAV.'],
    ['a fault below the page', new TypeError('x is undefined'), 'Could not load the project.'],
    ['a decoder failure', new DOMException('Decoding failed', 'EncodingError'), 'Could not load the project.'],
  ])('shows %s as the failure', async (_case, failure, message) => {
    const test = openStudio();
    test.hooks.analyse = () => {
      throw failure;
    };
    const before = snapshot(test);
    await test.studio.openProject(projectFile(plainDocument(), { mix: track('Song.mp3', 1) }));
    expect($('project-status').textContent).toBe(message);
    expect($('project-status').hasAttribute('data-error')).toBe(true);
    expect(snapshot(test)).toEqual(before);
  });

  it('fails on a bass file its play clip cannot read', async () => {
    const test = openStudio();
    test.hooks.probe = () => {
      throw new DOMException('Decoding failed', 'EncodingError');
    };
    const before = snapshot(test);
    await test.studio.openProject(projectFile(plainDocument(), { bass: track('line.wav', 2) }));
    expect($('project-status').textContent).toBe('Could not load the project.');
    expect(snapshot(test)).toEqual(before);
  });

  // The open reads a song and a bass track; a reset comes as one of its steps begins, and what
  // the open read by the end shows it read nothing after the step it was overtaken in.
  const song = ['analyse Song.mp3', 'clip Song.mp3'];
  it.each<['read' | 'analyse' | 'clip' | 'probe', 'goes on' | 'fails' | 'goes on and a load begins', string[]]>([
    ['read', 'goes on', []],
    ['analyse', 'goes on', song],
    ['clip', 'goes on', [...song, 'clip line.wav']],
    ['probe', 'goes on', [...song, 'clip line.wav', 'read 0-0.05']],
    ['analyse', 'fails', ['analyse Song.mp3']],
    ['analyse', 'goes on and a load begins', song],
  ])('overtaken by a reset at the %s step, which then %s, applies and reports nothing and reads no further', async (step, then, read) => {
    const test = openStudio();
    let loadsAfterReset = -1;
    const reset = () => {
      $('reset').click();
      $('project-status').textContent = 'reset';
      if (then === 'goes on and a load begins') void test.studio.importFile(new File([], 'Next.wav'), 'mix-file');
      loadsAfterReset = test.player.loads.length;
      if (then === 'fails') throw new Error('Could not decode this file. Try exporting it as PCM WAV.');
    };
    test.pending.add('Next.wav');
    if (step !== 'read') {
      const at = { analyse: 'Song.mp3', clip: 'line.wav', probe: 'line.wav' }[step];
      test.hooks[step] = (name) => {
        if (name === at) reset();
      };
    }
    const file = projectFile(validDocument(), { mix: track('Song.mp3', 1), bass: track('line.wav', 2) });
    const done = test.studio.openProject(file);
    if (step === 'read') reset();
    await done;
    expect(test.log).toEqual(read);
    expect($('project-status').textContent).toBe('reset');
    expect($('project-status').hasAttribute('data-error')).toBe(false);
    expect(test.studio.session).toMatchObject({ demo: true, projectName: '' });
    expect(test.studio.session.mix).toBeUndefined();
    expect(test.player.loads).toHaveLength(loadsAfterReset);
    // The load begun after the reset keeps the file controls locked until it ends.
    const loading = then === 'goes on and a load begins';
    expect(test.studio.session.busy).toBe(loading);
    expect(test.fileButtonsLocked()).toBe(loading);
    expect($('import-status').textContent).toBe(loading ? 'Loading audio…' : '');
  });
});

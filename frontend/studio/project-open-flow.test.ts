// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { readProject } from '../project/read-project';
import { bytesOf, validDocument } from '../testing/project-test-data';
import type { ProjectDocument, ProjectFiles } from '../project/project-document';
import { writeProject } from '../project/write-project';
import { fakeStudio, fakeTrack, type FakeStudio } from '../testing/flow-fakes';
import type { Loop } from '../model/loop';
import { applyProject, loadProjectTracks, openProject, type ProjectOpenElements } from './project-open-flow';
import { setLanguage } from '../text/text';
import { kickControlsOffered } from './refresh-actions';

function elements(): ProjectOpenElements {
  document.body.innerHTML = `<p id="project-status"></p><p id="separation-status">Bass-free backing ready.</p>
    <button id="kick-toggle" aria-pressed="false"></button><span id="kick-status"></span>`;
  const byId = (id: string) => document.getElementById(id) as HTMLElement;
  return {
    projectStatus: byId('project-status'),
    separationStatus: byId('separation-status'),
    kickToggle: byId('kick-toggle'),
    kickStatus: byId('kick-status'),
  };
}

const track = (name: string, seed: number) => new File([bytesOf(40, seed)], name, { type: 'audio/wav' });

function projectFile(document: ProjectDocument, files: ProjectFiles, name = 'Take.velkor'): File {
  return new File([writeProject(document, files)], name);
}

/** A studio whose analyses give each file the length `lengths` names (the project's by default). */
function studioFor(lengths: Record<string, number> = {}): FakeStudio {
  const studio = fakeStudio();
  studio.analyseTrackFile = async (file) => {
    studio.calls.push(`analyse ${file.name}`);
    return fakeTrack(file.name, lengths[file.name] ?? 200, { bpm: 99 });
  };
  const loops: Array<Loop | null> = [];
  Object.assign(studio, { loops });
  return studio;
}

function loops(studio: FakeStudio): Array<Loop | null> {
  return (studio as unknown as { loops: Array<Loop | null> }).loops;
}

function open(studio: FakeStudio, file: File, dom = elements()) {
  const loop = { commitLoop: (value: Loop | null) => void loops(studio).push(value) };
  return { dom, done: openProject(studio, dom, { loop }, file) };
}

describe('openProject', () => {
  beforeEach(() => setLanguage('en'));

  it('replaces the session by the project in the order the steps need', async () => {
    const studio = studioFor();
    studio.session.projectName = 'Old.velkor';
    const kick = track('kick.wav', 3);
    const { dom, done } = open(studio, projectFile(validDocument(), { mix: track('Song.mp3', 1), bass: track('line.wav', 2), kick }));
    expect(studio.session.busy).toBe(true);
    expect(dom.projectStatus.textContent).toBe('Opening · Take.velkor');
    await done;

    const session = studio.session;
    const document = validDocument();
    expect(studio.calls).toEqual([
      'refreshStrips',
      'analyse Song.mp3',
      'analyse kick.wav',
      'setBassKicks',
      'setSongBpm',
      'startSession',
      'applyBeatGrid',
      'loadPlayer',
      'seekTo',
      'refreshStrips',
    ]);
    expect(session.mix?.file.name).toBe('Song.mp3');
    expect(session.kick?.file.name).toBe('kick.wav');
    expect(session.backing).toBeUndefined();
    expect(session.guideName).toBe('line.wav');
    expect(session.guide?.clip).toBe(session.stem?.file);
    expect(session.stem?.duration).toBe(199.5);
    expect(session.synthesized).toBe(false);
    expect(session.noteFilter).toEqual(document.noteFilter);
    expect(session.notes).toEqual(document.notes);
    expect(session.mixer).toEqual({ ...document.mixer, input: true });
    expect(session.bassKicks).toEqual(document.bassKicks);
    // The grid's tempo wins over the stored one, as the grid comes after the session start.
    expect(session.grid).toEqual(document.grid);
    expect(session.bpm).toBe(120);
    expect(loops(studio)).toEqual([document.loop]);
    expect(studio.player.currentTime).toBe(12.5);
    expect(kickControlsOffered(session)).toBe(false);
    expect(dom.kickToggle.getAttribute('aria-pressed')).toBe('true');
    expect(dom.kickStatus.textContent).toBe('Playing with reduced kick drum.');
    expect(dom.separationStatus.textContent).toBe('');
    expect(session.projectName).toBe('Take.velkor');
    expect(dom.projectStatus.textContent).toBe('Opened · Take.velkor');
    expect(dom.projectStatus.title).toBe('Take.velkor');
    expect(session.busy).toBe(false);
  });

  it('opens a bare bass track with its kick controls, the song tempo falling back to none', async () => {
    const studio = studioFor();
    const { bpm: _bpm, grid: _grid, loop: _loop, ...document } = validDocument();
    const { dom, done } = open(studio, projectFile({ ...document, time: 0, bassKicks: [] }, { bass: track('line.wav', 2) }));
    await done;
    expect(studio.session.bpm).toBeUndefined();
    expect(studio.calls).not.toContain('seekTo');
    expect(loops(studio)).toEqual([null]);
    expect(kickControlsOffered(studio.session)).toBe(true);
    expect(dom.kickToggle.getAttribute('aria-pressed')).toBe('true');
    expect(dom.kickStatus.textContent).toBe('');
  });

  it.each([
    ['a truncated file', async () => new File([(await projectFile(plainDocument(), { mix: track('Song.mp3', 1) }).arrayBuffer()).slice(0, -1)], 'Cut.velkor'), {}, 'Could not read the VEL-KOR project.'],
    ['a kick stem alone', async () => projectFile(plainDocument(), { kick: track('kick.wav', 3) }), {}, 'Could not read the VEL-KOR project.'],
    ['a song 0.2 s longer than the project', async () => projectFile(plainDocument(), { mix: track('Song.mp3', 1) }), { 'Song.mp3': 200.2 }, 'Track durations in the project do not match the mix.'],
    ['a kick stem 0.2 s shorter', async () => projectFile(plainDocument(), { mix: track('Song.mp3', 1), kick: track('kick.wav', 3) }), { 'kick.wav': 199.8 }, 'Track durations in the project do not match the mix.'],
  ])('refuses %s and keeps the session', async (_case, makeFile, lengths, message) => {
    const studio = studioFor(lengths);
    const before = structuredClone({ ...studio.session, separation: undefined });
    const { dom, done } = open(studio, await makeFile());
    await done;
    expect(dom.projectStatus.textContent).toBe(message);
    expect(dom.projectStatus.hasAttribute('data-error')).toBe(true);
    expect(studio.calls.filter((call) => !call.startsWith('analyse'))).toEqual(['refreshStrips', 'refreshStrips']);
    expect({ ...studio.session, loadGeneration: 0, busy: false }).toEqual({ ...before, loadGeneration: 0 });
  });

  it('opens a song 0.1 s longer than the project', async () => {
    const studio = studioFor({ 'Song.mp3': 200.1 });
    const { dom, done } = open(studio, projectFile(plainDocument(), { mix: track('Song.mp3', 1) }));
    await done;
    expect(dom.projectStatus.textContent).toBe('Opened · Take.velkor');
  });

  it.each([
    ['an analysis message', new Error('Could not decode this file. Try exporting it as PCM WAV.'), 'Could not decode this file. Try exporting it as PCM WAV.'],
    ['a fault below the page', new TypeError('x is undefined'), 'Could not load the project.'],
    ['a decoder failure', new DOMException('Decoding failed', 'EncodingError'), 'Could not load the project.'],
  ])('shows %s as the failure', async (_case, failure, message) => {
    const studio = studioFor();
    studio.analyseTrackFile = async () => {
      throw failure;
    };
    const { dom, done } = open(studio, projectFile(plainDocument(), { mix: track('Song.mp3', 1) }));
    await done;
    expect(dom.projectStatus.textContent).toBe(message);
    expect(dom.projectStatus.hasAttribute('data-error')).toBe(true);
  });

  it('fails on a bass file its play clip cannot read', async () => {
    const studio = studioFor();
    studio.player.clip = async () => ({
      read: async () => {
        throw new DOMException('Decoding failed', 'EncodingError');
      },
    });
    const { dom, done } = open(studio, projectFile(plainDocument(), { bass: track('line.wav', 2) }));
    await done;
    expect(dom.projectStatus.textContent).toBe('Could not load the project.');
    expect(studio.session.guide).toBeUndefined();
  });

  it.each(['read', 'analysed', 'clip', 'probe'])('overtaken by a reset after the %s step, applies and reports nothing', async (step) => {
    const studio = studioFor();
    const reset = () => {
      studio.session.loadGeneration++;
      studio.session.busy = false;
    };
    const analyse = studio.analyseTrackFile;
    studio.analyseTrackFile = async (file) => {
      if (step === 'analysed') reset();
      return analyse(file);
    };
    studio.player.clip = async () => {
      if (step === 'clip') reset();
      return {
        read: async () => {
          if (step === 'probe') reset();
          return {} as AudioBuffer;
        },
      };
    };
    const file = projectFile(validDocument(), { mix: track('Song.mp3', 1), bass: track('line.wav', 2) });
    const { dom, done } = open(studio, file);
    if (step === 'read') reset();
    dom.projectStatus.textContent = 'reset';
    await done;
    expect(dom.projectStatus.textContent).toBe('reset');
    expect(studio.session.mix).toBeUndefined();
    expect(studio.session.busy).toBe(false);
    expect(studio.calls.filter((call) => call === 'refreshStrips')).toHaveLength(1);
  });
});

describe('loadProjectTracks', () => {
  it('analyses song, backing, bass clip and kick stem one after another', async () => {
    const studio = studioFor();
    studio.player.clip = async (blob) => {
      studio.calls.push(`clip ${(blob as File).name}`);
      return { read: async (start, end) => (studio.calls.push(`read ${start}-${end}`), {} as AudioBuffer) };
    };
    const files = { mix: track('Song.mp3', 1), backing: track('Back.wav', 2), bass: track('line.wav', 3), kick: track('kick.wav', 4) };
    const project = await readProject(writeProject(validDocument(), files));
    const tracks = await loadProjectTracks(studio, project, () => true);
    expect(studio.calls).toEqual(['analyse Song.mp3', 'analyse Back.wav', 'clip line.wav', 'analyse kick.wav', 'read 0-0.05']);
    expect(tracks?.guide?.duration).toBe(199.5);
  });
});

describe('applyProject', () => {
  it('prefers the stored tempo, then the song, then the backing', () => {
    const cases: Array<[number | undefined, number | undefined, number | undefined, number | undefined]> = [
      [120, 90, 80, 120],
      [undefined, 90, 80, 90],
      [undefined, undefined, 80, 80],
      [undefined, undefined, undefined, undefined],
    ];
    for (const [stored, song, backing, expected] of cases) {
      const studio = fakeStudio();
      const { bpm: _bpm, grid: _grid, ...document } = validDocument();
      const project = { ...document, ...(stored ? { bpm: stored } : {}), files: { bass: track('line.wav', 1) } };
      const tracks = {
        mix: fakeTrack('Song.mp3', 200, song ? { bpm: song } : {}),
        backing: fakeTrack('Back.wav', 200, backing ? { bpm: backing } : {}),
      };
      applyProject(studio, elements(), { loop: { commitLoop: () => {} } }, project, tracks);
      expect(studio.session.bpm).toBe(expected);
    }
  });
});

/** A document without a note filter or stem length, which a project without a bass track needs. */
function plainDocument(): ProjectDocument {
  const { noteFilter: _noteFilter, stemDuration: _stemDuration, ...document } = validDocument();
  return document;
}

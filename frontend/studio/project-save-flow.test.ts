// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { holdBytes } from '../project/held-bytes';
import type { SaveResult } from '../project/host-files';
import { readProject } from '../project/read-project';
import { validDocument } from '../testing/project-test-data';
import { fakeGuide, fakeStudio, fakeTrack, type FakeStudio } from '../testing/flow-fakes';
import { buildProjectDocument, proposeProjectName, saveProject, type ProjectSaveElements } from './project-save-flow';
import { setLanguage } from '../text/text';

describe('proposeProjectName', () => {
  const long = 'ż'.repeat(200);
  it.each([
    ['the full song without its extension', { mix: 'Song.mp3', backing: 'Back.wav' }, 'Song.velkor'],
    ['the backing without a song', { backing: 'Back.flac' }, 'Back.velkor'],
    ['the bass track alone', { guideName: 'Line.wav' }, 'Line.velkor'],
    ['the word VEL-KOR without a named track', {}, 'VEL-KOR.velkor'],
    ['the word VEL-KOR for a bare extension', { mix: '.mp3' }, 'VEL-KOR.velkor'],
    ['only the last extension removed', { mix: 'live.take.2.wav' }, 'live.take.2.velkor'],
    ['a trailing dot kept', { mix: 'Song.' }, 'Song..velkor'],
    ['the remembered project name unchanged', { mix: 'Song.mp3', projectName: 'Take2.VELKOR' }, 'Take2.VELKOR'],
    ['the extension added to a remembered name', { projectName: 'Take2' }, 'Take2.velkor'],
    // Two-byte letters: 124 of them fill 248 bytes, and with ".velkor" the name is 255 bytes.
    ['a long name shortened to 255 bytes', { mix: `${long}.wav` }, `${'ż'.repeat(124)}.velkor`],
    ['a long name never split inside a character', { mix: `a${long}.wav` }, `a${'ż'.repeat(123)}.velkor`],
    ['a long remembered name shortened before its extension', { projectName: `${long}.VELKOR` }, `${'ż'.repeat(124)}.VELKOR`],
  ])('proposes %s', (_case, names: { mix?: string; backing?: string; guideName?: string; projectName?: string }, expected) => {
    const proposal = proposeProjectName({
      mix: names.mix === undefined ? undefined : fakeTrack(names.mix, 1),
      backing: names.backing === undefined ? undefined : fakeTrack(names.backing, 1),
      guideName: names.guideName ?? '',
      projectName: names.projectName ?? '',
    });
    expect(proposal).toBe(expected);
    expect(new TextEncoder().encode(proposal).length).toBeLessThanOrEqual(255);
  });
});

function elements(): ProjectSaveElements {
  document.body.innerHTML = `<button id="save-project"></button><p id="project-status"></p>
    <button id="kick-toggle" aria-pressed="true"></button>`;
  return {
    saveButton: document.getElementById('save-project') as HTMLButtonElement,
    projectStatus: document.getElementById('project-status') as HTMLElement,
    kickToggle: document.getElementById('kick-toggle') as HTMLElement,
  };
}

/** A session holding a song, a backing, a kick stem and a bass track, at 12.5 s. */
function loadedStudio(): FakeStudio {
  const studio = fakeStudio();
  const document = validDocument();
  Object.assign(studio.session, {
    duration: document.duration,
    bpm: document.bpm,
    grid: document.grid,
    notes: document.notes,
    mixer: document.mixer,
    bassKicks: document.bassKicks,
    noteFilter: document.noteFilter,
    mix: fakeTrack('Song.mp3', 200),
    backing: fakeTrack('no_bass.wav', 200),
    kick: fakeTrack('kick.wav', 200),
    guideName: 'line.mid',
    demo: false,
  });
  const bytes = new Uint8Array([1, 2, 3, 4]);
  const clip = holdBytes(new Blob([bytes], { type: 'audio/wav' }), [bytes]);
  studio.session.guide = fakeGuide(document.notes, 199.5, { clip });
  studio.session.stem = { file: new File([clip], 'line.mid'), duration: 199.5 };
  studio.player.currentTime = 12.5;
  return studio;
}

const loop = { getLoop: () => ({ start: 1, end: 3, enabled: true }) };

describe('buildProjectDocument', () => {
  it('writes the session in the format order with the four tracks, the bass under its own name', async () => {
    const studio = loadedStudio();
    const blob = buildProjectDocument(studio, loop, elements().kickToggle);
    const header = JSON.parse(new TextDecoder().decode((await blob.arrayBuffer()).slice(12, 12 + new DataView(await blob.slice(8, 12).arrayBuffer()).getUint32(0, true))));
    expect(Object.keys(header)).toEqual([
      'duration', 'time', 'bpm', 'grid', 'notes', 'mixer', 'bassKicks', 'loop', 'stemDuration', 'bassKickReduced', 'noteFilter', 'tracks',
    ]);
    expect(header.tracks.map((t: { id: string; name: string; type: string }) => [t.id, t.name, t.type])).toEqual([
      ['mix', 'Song.mp3', 'audio/wav'],
      ['backing', 'no_bass.wav', 'audio/wav'],
      ['bass', 'line.mid', 'audio/wav'],
      ['kick', 'kick.wav', 'audio/wav'],
    ]);
    const read = await readProject(blob);
    const { files, ...document } = read;
    expect(document).toEqual({ ...validDocument(), mixer: { ...validDocument().mixer, input: true } });
    expect(new Uint8Array(await files.bass!.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3, 4]));
  });

  it('leaves out what the session does not have', async () => {
    const studio = fakeStudio();
    Object.assign(studio.session, { duration: 8, guideName: 'Line.wav' });
    studio.session.guide = fakeGuide([], 8);
    const toggle = elements().kickToggle;
    toggle.setAttribute('aria-pressed', 'false');
    const { files, ...document } = await readProject(buildProjectDocument(studio, { getLoop: () => null }, toggle));
    expect(document).toEqual({
      duration: 8,
      time: 0,
      notes: [],
      mixer: studio.session.mixer,
      bassKicks: [],
      bassKickReduced: false,
    });
    expect(Object.keys(files)).toEqual(['bass']);
  });
});

describe('saveProject', () => {
  beforeEach(() => setLanguage('en'));

  function run(save: (blob: Blob, name: string) => Promise<SaveResult | null>, studio = loadedStudio()) {
    const dom = elements();
    const refreshes: boolean[] = [];
    studio.refreshActions = () => refreshes.push(studio.session.saving);
    return { studio, dom, refreshes, done: saveProject(studio, dom, { loop, save }) };
  }

  it('saves the session as it was at the click and remembers the saved name', async () => {
    let proposed = '';
    let saving = false;
    const { studio, dom, refreshes, done } = run(async (blob, name) => {
      await Promise.resolve(); // the save starts within run(), before its result is destructured
      proposed = name;
      saving = studio.session.saving && dom.saveButton.disabled;
      // The session moves on while the dialog is open; the file keeps the clicked state.
      studio.player.currentTime = 99;
      expect((await readProject(blob)).time).toBe(12.5);
      return { name: 'Take2.velkor', method: 'file' };
    });
    await done;
    expect(proposed).toBe('Song.velkor');
    expect(saving).toBe(true);
    expect(studio.session.projectName).toBe('Take2.velkor');
    expect(dom.projectStatus.textContent).toBe('Saved in the selected folder · Take2.velkor');
    expect(dom.projectStatus.title).toBe('Take2.velkor');
    expect(refreshes).toEqual([false]);
    expect(proposeProjectName(studio.session)).toBe('Take2.velkor');
  });

  it.each([
    ['the dialog is cancelled', async () => null],
    [
      'a reset came meanwhile',
      async (studio: FakeStudio) => {
        studio.session.loadGeneration++;
        throw new Error('Save unavailable');
      },
    ],
    [
      'a reset came meanwhile and the file was saved',
      async (studio: FakeStudio): Promise<SaveResult> => {
        studio.session.loadGeneration++;
        return { name: 'Take2.velkor', method: 'file' };
      },
    ],
  ])('shows nothing when %s', async (_case, answer) => {
    const studio = loadedStudio();
    const { dom, refreshes, done } = run(() => answer(studio), studio);
    dom.projectStatus.textContent = 'before';
    await done;
    expect(dom.projectStatus.textContent).toBe('before');
    expect(studio.session.projectName).toBe('');
    expect(refreshes).toEqual([false]);
  });

  it('a failed write asks for another folder without the host text', async () => {
    const { dom, refreshes, done } = run(async () => {
      throw 'No project is being saved';
    });
    await done;
    expect(dom.projectStatus.textContent).toBe('The project could not be saved. Try another folder.');
    expect(dom.projectStatus.hasAttribute('data-error')).toBe(true);
    expect(refreshes).toEqual([false]);
  });

  it('a document the format refuses shows the writer message and still ends the save', async () => {
    const studio = loadedStudio();
    studio.session.bpm = 500;
    let asked = false;
    const { dom, refreshes, done } = run(async () => {
      asked = true;
      return null;
    }, studio);
    await done;
    expect(asked).toBe(false);
    expect(dom.projectStatus.textContent).toBe('Could not save the VEL-KOR project: invalid value "bpm".');
    expect(dom.projectStatus.hasAttribute('data-error')).toBe(true);
    expect(studio.session.saving).toBe(false);
    expect(refreshes).toEqual([false]);
  });

  it('does nothing while the save button is disabled', async () => {
    const studio = loadedStudio();
    const dom = elements();
    dom.saveButton.disabled = true;
    let asked = false;
    await saveProject(studio, dom, { loop, save: async () => ((asked = true), null) });
    expect(asked).toBe(false);
    expect(studio.calls).toEqual([]);
  });
});

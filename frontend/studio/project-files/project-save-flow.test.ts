// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TrackResult } from '../../analysis/transcription-client';
import type { SaveResult } from '../../project/host-files';
import { readProject } from '../../project/read-project';
import { writeProject } from '../../project/write-project';
import { validDocument } from '../../testing/project-test-data';
import { deferred } from '../../testing/studio-test-page';
import { startTestStudio, trackResult } from '../../testing/studio-test-services';
import { setLanguage } from '../../text/text';
import { proposeProjectName } from './project-save-flow';

beforeEach(() => setLanguage('en'));
afterEach(() => {
  document.body.innerHTML = '';
});

const $ = (id: string) => document.getElementById(id)!;
const saveButton = () => $('save-project') as HTMLButtonElement;

describe('proposeProjectName', () => {
  const long = 'ż'.repeat(200);
  const analysed = (name: string) => trackResult(name, 1);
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
      mix: names.mix === undefined ? undefined : analysed(names.mix),
      backing: names.backing === undefined ? undefined : analysed(names.backing),
      guideName: names.guideName ?? '',
      projectName: names.projectName ?? '',
    });
    expect(proposal).toBe(expected);
    expect(new TextEncoder().encode(proposal).length).toBeLessThanOrEqual(255);
  });
});

type HostSave = (blob: Blob, proposedName: string) => Promise<SaveResult | null>;

/** The studio; the host's save dialog answers as `save` does, the analyses take every track as 200 s long. */
function saveStudio() {
  const save = vi.fn<HostSave>(async () => null);
  const test = startTestStudio({
    transcription: {
      analyseBassTrack: vi.fn(async () => Promise.reject(new Error('a project is not transcribed again'))),
      analyseTrack: vi.fn(async (file: File): Promise<TrackResult> => ({ ...trackResult(file.name, 200), file })),
    },
    flows: { saveProjectFile: save },
  });
  return { ...test, save };
}

const bassBytes = new Uint8Array([1, 2, 3, 4]);
const wav = (name: string, bytes = new Uint8Array(40)) => new File([bytes], name, { type: 'audio/wav' });

/** The studio with a project open: a song, a backing, a kick stem and a bass track, at 12.5 s. */
async function loadedStudio() {
  const test = saveStudio();
  const files = { mix: wav('Song.mp3'), backing: wav('no_bass.wav'), bass: wav('line.wav', bassBytes), kick: wav('kick.wav') };
  await test.studio.openProject(new File([writeProject(validDocument(), files)], 'Take.velkor'));
  if ($('project-status').textContent !== 'Opened · Take.velkor' || saveButton().disabled) throw new Error('the project did not open');
  return test;
}

/** The header of a saved container, as its keys are written. */
async function headerOf(blob: Blob): Promise<Record<string, unknown>> {
  const length = new DataView(await blob.slice(8, 12).arrayBuffer()).getUint32(0, true);
  return JSON.parse(await blob.slice(12, 12 + length).text());
}

describe('what a save writes', () => {
  it('writes the session in the format order with the four tracks, the bass under its own name', async () => {
    const test = await loadedStudio();
    await test.studio.saveProject();
    expect(test.save).toHaveBeenCalledOnce();
    const blob = test.save.mock.calls[0]![0];
    const header = await headerOf(blob);
    expect(Object.keys(header)).toEqual([
      'duration', 'time', 'bpm', 'grid', 'notes', 'mixer', 'bassKicks', 'loop', 'stemDuration', 'bassKickReduced', 'noteFilter', 'tracks',
    ]);
    const tracks = header.tracks as Array<{ id: string; name: string; type: string }>;
    expect(tracks.map((t) => [t.id, t.name, t.type])).toEqual([
      ['mix', 'Song.mp3', 'audio/wav'],
      ['backing', 'no_bass.wav', 'audio/wav'],
      ['bass', 'line.wav', 'audio/wav'],
      ['kick', 'kick.wav', 'audio/wav'],
    ]);
    // Opened and saved again, the project is the same.
    const { files, ...document } = await readProject(blob);
    expect(document).toEqual(validDocument());
    expect(new Uint8Array(await files.bass!.arrayBuffer())).toEqual(bassBytes);
  });

  it('leaves out what the session does not have', async () => {
    const test = saveStudio();
    vi.mocked(test.services.importMidi).mockResolvedValue({ notes: [], duration: 8 });
    await test.studio.importFile(new File([new Uint8Array(14)], 'line.mid'), 'file');
    expect(test.studio.session).toMatchObject({ demo: false, guideName: 'line.mid', busy: false });
    await test.studio.saveProject();
    const { files, ...document } = await readProject(test.save.mock.calls[0]![0]);
    expect(document).toEqual({
      duration: 8,
      time: 0,
      notes: [],
      mixer: test.studio.session.mixer,
      bassKicks: [],
      bassKickReduced: false,
    });
    expect(Object.keys(files)).toEqual(['bass']);
    expect(test.save.mock.calls[0]![1]).toBe('line.velkor');
  });
});

describe('saving a project', () => {
  it('saves the session as it was at the click and remembers the saved name', async () => {
    const test = await loadedStudio();
    let during: { saving: boolean; disabled: boolean } | undefined;
    test.save.mockImplementationOnce(async (blob) => {
      during = { saving: test.studio.session.saving, disabled: saveButton().disabled };
      // The session moves on while the dialog is open; the file keeps the clicked state.
      test.studio.seekTo(99);
      expect(test.player.currentTime).toBe(99);
      expect((await readProject(blob)).time).toBe(12.5);
      return { name: 'Take2.velkor', method: 'file' };
    });
    await test.studio.saveProject();
    expect(test.save.mock.calls[0]![1]).toBe('Take.velkor');
    expect(during).toEqual({ saving: true, disabled: true });
    expect(test.studio.session.saving).toBe(false);
    expect(saveButton().disabled).toBe(false);
    expect(test.studio.session.projectName).toBe('Take2.velkor');
    expect($('project-status').textContent).toBe('Saved in the selected folder · Take2.velkor');
    expect($('project-status').title).toBe('Take2.velkor');
    expect($('project-status').hasAttribute('data-error')).toBe(false);
    // The next save proposes the name saved under.
    await test.studio.saveProject();
    expect(test.save.mock.calls[1]![1]).toBe('Take2.velkor');
  });

  const reset = () => $('reset').click();
  it.each<[string, HostSave, { status: string; projectName: string; saveEnabled: boolean }]>([
    ['the dialog is cancelled', async () => null, { status: 'before', projectName: 'Take.velkor', saveEnabled: true }],
    [
      'a reset came meanwhile and the save failed',
      async () => {
        reset();
        throw new Error('Save unavailable');
      },
      { status: '', projectName: '', saveEnabled: false },
    ],
    [
      'a reset came meanwhile and the file was saved',
      async () => {
        reset();
        return { name: 'Take2.velkor', method: 'file' };
      },
      { status: '', projectName: '', saveEnabled: false },
    ],
  ])('shows nothing when %s', async (_case, answer, expected) => {
    const test = await loadedStudio();
    test.save.mockImplementationOnce(answer);
    $('project-status').textContent = 'before';
    await test.studio.saveProject();
    expect(test.save).toHaveBeenCalledOnce();
    expect({
      status: $('project-status').textContent,
      projectName: test.studio.session.projectName,
      saveEnabled: !saveButton().disabled,
    }).toEqual(expected);
    expect($('project-status').hasAttribute('data-error')).toBe(false);
    expect(test.studio.session.saving).toBe(false);
  });

  it('a failed write asks for another folder without the host text', async () => {
    const test = await loadedStudio();
    test.save.mockRejectedValueOnce('No project is being saved');
    await test.studio.saveProject();
    expect($('project-status').textContent).toBe('The project could not be saved. Try another folder.');
    expect($('project-status').hasAttribute('data-error')).toBe(true);
    expect(test.studio.session.projectName).toBe('Take.velkor');
    expect(saveButton().disabled).toBe(false);
  });

  it('a document the format refuses shows the writer message and still ends the save', async () => {
    const test = await loadedStudio();
    test.studio.session.bpm = 500;
    await test.studio.saveProject();
    expect(test.save).not.toHaveBeenCalled();
    expect($('project-status').textContent).toBe('Could not save the VEL-KOR project: invalid value "bpm".');
    expect($('project-status').hasAttribute('data-error')).toBe(true);
    expect(test.studio.session.saving).toBe(false);
    expect(saveButton().disabled).toBe(false);
  });

  it.each<[string, () => Promise<ReturnType<typeof saveStudio>>]>([
    ['on the demo phrase', async () => saveStudio()],
    [
      'while a load runs',
      async () => {
        const test = await loadedStudio();
        vi.mocked(test.services.transcription.analyseTrack).mockReturnValueOnce(deferred<TrackResult>().promise);
        void test.studio.importFile(new File([new Uint8Array(44)], 'Next.wav'), 'mix-file');
        return test;
      },
    ],
  ])('does nothing %s, while the save button is disabled', async (_case, arrange) => {
    const test = await arrange();
    expect(saveButton().disabled).toBe(true);
    await test.studio.saveProject();
    expect(test.save).not.toHaveBeenCalled();
    expect(test.studio.session.saving).toBe(false);
  });
});

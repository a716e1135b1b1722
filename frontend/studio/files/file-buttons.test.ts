// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../testing/studio-test-page';
import { showStatus } from '../../text/show-status';
import { startTestStudio } from '../../testing/studio-test-services';

afterEach(() => {
  document.body.innerHTML = '';
});

const $ = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector(selector) as T;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('file buttons', () => {
  it('lock every file control while the dialog is up, then import the picked file in its role', async () => {
    const pick = deferred<File | null>();
    const test = startTestStudio({ pickFile: vi.fn(() => pick.promise) });
    const analyse = vi.mocked(test.services.transcription.analyseTrack);
    $('[data-file="backing-file"]').click();
    expect(test.services.pickFile).toHaveBeenCalledWith('backing-file', expect.any(Function));
    expect(test.studio.session.busy).toBe(true);
    for (const control of document.querySelectorAll<HTMLButtonElement>('[data-file]')) expect(control.disabled).toBe(true);
    const file = new File([''], 'backing.wav');
    pick.resolve(file);
    await settle();
    // Imported as a backing: analysed, and shown as the backing track once loaded.
    expect(analyse).toHaveBeenCalledWith(file);
    expect($('#backing-name').textContent).toBe('backing.wav');
  });

  it('a cancelled pick shows nothing and unlocks', async () => {
    const test = startTestStudio();
    $('#load-project').click();
    await settle();
    expect(test.studio.session.busy).toBe(false);
    expect($('#import-status').textContent).toBe('');
    expect($<HTMLButtonElement>('#load-project').disabled).toBe(false);
  });

  it('a failed pick says why, in the dialog while it is open', async () => {
    const test = startTestStudio({ pickFile: vi.fn(async () => Promise.reject(new Error('The selected file is too large.'))) });
    test.studio.openFilesPanel();
    $('[data-file="mix-file"]').click();
    await settle();
    expect($('#files-status').textContent).toBe('The selected file is too large.');
    expect($('#files-status').hasAttribute('data-error')).toBe(true);
    vi.mocked(test.services.pickFile).mockRejectedValueOnce(new Error());
    $('[data-file="mix-file"]').click();
    await settle();
    expect($('#files-status').textContent).toBe('Could not open the file.');
  });

  it.each([
    ['a song', 'mix-file', '#files-status', 'Loading audio…'],
    ['a bass track', 'file', '#files-status', 'Reading the bass track…'],
    ['a project', 'project-file', '#project-status', 'Opening · Take.velkor'],
  ] as const)('shows the load of %s from the dialog\'s answer on, in place of the last error', async (_name, role, line, text) => {
    const read = deferred<File | null>();
    const pickFile = vi.fn((_role: string, picked?: (name: string) => void) => {
      picked?.(role === 'project-file' ? 'Take.velkor' : 'big.wav');
      return read.promise;
    });
    const test = startTestStudio({ pickFile });
    test.studio.openFilesPanel();
    showStatus($(line), 'Could not decode this file.', true);
    $(`[data-file="${role}"]`).click();
    await settle();
    expect($(line).textContent).toBe(text);
    expect($(line).hasAttribute('data-error')).toBe(false);
    read.reject(new Error('The selected file is too large.'));
    await settle();
    expect($('#files-status').textContent).toBe('The selected file is too large.');
    if (role === 'project-file') expect($('#project-status').textContent).toBe('');
  });

  it('a file picked after a reset is dropped', async () => {
    const pick = deferred<File | null>();
    const test = startTestStudio({ pickFile: vi.fn(() => pick.promise) });
    $('[data-file="file"]').click();
    test.studio.loadDemo();
    pick.resolve(new File([''], 'bass.wav'));
    await settle();
    expect(test.services.transcription.analyseBassTrack).not.toHaveBeenCalled();
    expect(test.studio.session.busy).toBe(false);
  });

  it('the files dialog hands the focus to Play when it closes after a load', async () => {
    const test = startTestStudio();
    $('#import').click();
    expect($<HTMLDialogElement>('#files-panel').open).toBe(true);
    await test.studio.importFile(new File([''], 'song.wav'), 'mix-file');
    $<HTMLDialogElement>('#files-panel').close();
    expect(document.activeElement).toBe($('#play'));
  });
});

describe('the reset button', () => {
  it('restores the demo at once from the demo', () => {
    const test = startTestStudio();
    $('#reset').click();
    expect(test.services.win.confirm).not.toHaveBeenCalled();
    expect(test.studio.session.loadGeneration).toBe(2);
  });

  it.each([
    ['agreed', true, true],
    ['declined', false, false],
  ])('asks before dropping a loaded song: %s', async (_name, answer, reset) => {
    const test = startTestStudio();
    await test.studio.importFile(new File([''], 'song.wav'), 'mix-file');
    vi.mocked(test.services.win.confirm).mockReturnValueOnce(answer);
    $('#reset').click();
    expect(test.services.win.confirm).toHaveBeenCalledWith('Restore the demo phrase and clear loaded tracks?');
    expect(test.studio.session.demo).toBe(reset);
    expect(test.studio.session.mix === undefined).toBe(reset);
  });
});

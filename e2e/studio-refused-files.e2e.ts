// Files the import refuses, picked and dropped in the real app: they never reach the engine's
// decoder (which ends the page's process on a three-channel file and grows it by gigabytes on a
// long one), leave the session as it was, and the load says what it does from the moment the
// file is picked.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { fixtureSong } from './harness/fixtures';
import { statusOf, waitForText } from './harness/flow-steps';
import { click, pickWithDialog, resetToDemo, waitFor } from './harness/studio-page';

// Counts every call of the engine's decoder, and marks the page so that a reload (after a crash of
// its process) shows.
// Counts the decodes of the files whose sizes it is given: the loaded song's own reader may still
// decode after its ready status, and only a refused file must never reach a decoder.
const installDecodeCounter = `
  const watched = new Set(arguments[0]);
  window.__decodes = 0;
  window.__samePage = true;
  for (const Context of [BaseAudioContext, OfflineAudioContext, AudioContext]) {
    const own = Object.getOwnPropertyDescriptor(Context.prototype, 'decodeAudioData');
    if (!own) continue;
    Object.defineProperty(Context.prototype, 'decodeAudioData', {
      ...own,
      value(...args) {
        if (watched.has(args[0]?.byteLength)) window.__decodes++;
        return own.value.apply(this, args);
      },
    });
  }`;

// Records what the status lines say when the page asks the host for the picked file's first bytes.
const installReadProbe = `
  window.__atFirstRead = undefined;
  const bridge = window.__velkorBridge;
  const invoke = window.__plainInvoke ??= bridge.invoke;
  bridge.invoke = (name, ...rest) => {
    if (name === 'plugin:fs|read' && window.__atFirstRead === undefined) {
      const line = (id) => {
        const element = document.getElementById(id);
        return { text: element.textContent, error: element.hasAttribute('data-error') };
      };
      window.__atFirstRead = { files: line('files-status'), project: line('project-status') };
    }
    return invoke(name, ...rest);
  };`;

const sessionOf = `return {
  name: document.getElementById('source-name').textContent,
  duration: document.getElementById('duration').textContent,
  samePage: window.__samePage === true,
  decodes: window.__decodes,
  locked: document.querySelector('[data-file="mix-file"]').disabled,
};`;

describe('refused files in the running studio', () => {
  let app: RunningApp;
  let folder: string;
  /** A folder of its own for each file: the open dialog's name completion stumbles over shared starts. */
  const place = (name: string) => {
    const own = join(folder, name.replace(/\W/g, '-'));
    mkdirSync(own, { recursive: true });
    return join(own, name);
  };
  const sox = (...args: string[]) => execFileSync('sox', args, { timeout: 600_000 });

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'velkor-refused-'));
    app = await launchApp();
    await app.run(`document.getElementById('import').click();`);
  }, 60_000);
  afterAll(async () => {
    await app?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  /** Picks through the files dialog's buttons, or the toolbar's project button with the dialog closed. */
  async function pick(role: 'mix-file' | 'file' | 'project-file', path: string): Promise<void> {
    const open = await app.run<boolean>(`return document.getElementById('files-panel').open;`);
    if (role === 'project-file') {
      if (open) await app.run(`document.getElementById('files-panel').close();`);
      await pickWithDialog(app, '#load-project', path);
      return;
    }
    if (!open) await click(app, '#import');
    await pickWithDialog(app, `#files-panel [data-file="${role}"]`, path);
  }

  it('keeps the song when a three-channel FLAC or Ogg is picked as the song or the bass, or dropped', { timeout: 180_000 }, async () => {
    await pick('mix-file', fixtureSong('modern_motion', 'mix.wav'));
    await waitFor(app, `document.getElementById('import-status').textContent.startsWith('Full song ready.')`, 60_000);
    const mix = fixtureSong('modern_motion', 'mix.wav');
    const flac = place('three.flac');
    const ogg = place('three.ogg');
    const wav = place('three.wav');
    for (const path of [flac, ogg, wav]) sox(mix, '-c', '3', path, 'remix', '1', '2', '1,2');
    await app.run(installDecodeCounter, [flac, ogg, wav].map((path) => statSync(path).size));
    const cases: ['mix-file' | 'file', string, string][] = [
      ['mix-file', flac, 'Choose a mono or stereo track.'],
      ['mix-file', ogg, 'Choose a mono or stereo track.'],
      // A bass track must be a WAV: the FLAC is refused by its first bytes.
      ['file', flac, 'Choose a WAV or MIDI file with an isolated bass track.'],
      ['file', wav, 'Choose a mono or stereo track.'],
    ];
    for (const [role, path, message] of cases) {
      await pick(role, path);
      await waitFor(app, `!document.querySelector('[data-file="mix-file"]').disabled`, 60_000);
      expect(await statusOf(app, '#files-status'), `${role} ${path}`).toEqual({ text: message, error: true });
    }
    await app.run(`document.getElementById('files-panel').close();`);
    for (const path of [flac, ogg]) {
      await app.run(
        `const data = new DataTransfer();
         data.items.add(new File([Uint8Array.fromBase64(arguments[0])], arguments[1]));
         document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true, bubbles: true }));`,
        readFileSync(path).toString('base64'),
        path.slice(path.lastIndexOf('/') + 1),
      );
      await waitForText(app, '#import-status', 'Choose a mono or stereo track.', 60_000);
      // The engine's process ends a second or two after it is handed such a file.
      await new Promise((resolve) => setTimeout(resolve, 3000));
    }
    expect(await app.run(sessionOf)).toEqual({ name: 'mix.wav', duration: '0:12', samePage: true, decodes: 0, locked: false });
  });

  it('refuses a 60-minute FLAC for its length without decoding it', { timeout: 900_000 }, async () => {
    const long = place('hour.flac');
    // A quiet tone at a low rate: an hour of it is quick to make and small on disk.
    sox('-n', '-r', '8000', '-c', '2', '-b', '16', long, 'synth', '3600', 'sine', '110', 'vol', '0.3');
    await app.run(installDecodeCounter, [statSync(long).size]);
    const before = await app.run<Record<string, unknown>>(sessionOf);
    await pick('mix-file', long);
    await waitForText(app, '#files-status', 'Choose a track up to 12 minutes long.', 120_000);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    expect(await app.run(sessionOf)).toEqual({ ...before, decodes: 0, locked: false });
  });

  it('refuses an empty file and a WAV without samples at once, with the decoding message', { timeout: 120_000 }, async () => {
    const empty = place('empty.wav');
    writeFileSync(empty, '');
    const silent = place('none.wav');
    sox('-n', '-r', '44100', '-c', '2', '-b', '16', silent, 'trim', '0', '0');
    await resetToDemo(app);
    await waitFor(app, `document.getElementById('source-name').textContent === 'Demo phrase'`);
    for (const path of [empty, silent]) {
      await pick('mix-file', path);
      await waitForText(app, '#files-status', 'Could not decode this file. Try exporting it as PCM WAV.', 20_000);
      expect(await statusOf(app, '#files-status')).toMatchObject({ error: true });
      const state = await app.run<Record<string, unknown>>(sessionOf);
      expect(state).toMatchObject({ name: 'Demo phrase', duration: '0:08', locked: false });
    }
  });

  it('says what a load does from the moment the file is picked, instead of the last error', { timeout: 180_000 }, async () => {
    const empty = place('blank.wav');
    writeFileSync(empty, '');
    const broken = place('Broken.velkor');
    writeFileSync(broken, 'not a project');
    const cases: ['mix-file' | 'file' | 'project-file', string, 'files' | 'project', string][] = [
      ['mix-file', fixtureSong('slow_and_easy', 'mix.wav'), 'files', 'Loading audio…'],
      ['file', fixtureSong('slow_and_easy', 'bass.wav'), 'files', 'Reading the bass track…'],
      ['project-file', broken, 'project', 'Opening · Broken.velkor'],
    ];
    for (const [role, path, line, text] of cases) {
      // An error on screen first: the empty file's.
      await pick('mix-file', empty);
      await waitForText(app, '#files-status', 'Could not decode this file. Try exporting it as PCM WAV.', 20_000);
      if (role === 'project-file') {
        await pick('project-file', broken);
        await waitForText(app, '#project-status', 'Could not read the VEL-KOR project.', 20_000);
      }
      await app.run(installReadProbe);
      await pick(role, path);
      await waitFor(app, `!document.querySelector('[data-file="mix-file"]').disabled`, 60_000);
      const seen = await app.run<Record<string, { text: string; error: boolean }>>(`return window.__atFirstRead;`);
      expect(seen[line], role).toEqual({ text, error: false });
    }
  });
});

// The project flows in the real app: a session is saved through the host's save dialog, the studio
// is reset, and the project opened through the open dialog brings back the notes, mixer, loop and
// position; broken projects are refused without touching the session.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { answerSaveDialog } from './harness/file-dialogs';
import { fixtureSong } from './harness/fixtures';
import { importFile, statusOf, waitForAlert, waitForText } from './harness/flow-steps';
import { click, pickWithDialog, readNoteRows, waitFor } from './harness/studio-page';

/** What the page shows of the session: notes, mixer switches, loop, position and track names. */
async function sessionView(app: RunningApp): Promise<Record<string, unknown>> {
  await click(app, '#open-transcript');
  const notes = await readNoteRows(app);
  await app.run(`document.getElementById('transkrypcja').close();`);
  const shown = await app.run<Record<string, unknown>>(
    `const $ = (id) => document.getElementById(id);
     const pressed = (id) => $(id).getAttribute('aria-pressed');
     return {
       mixer: ['bass-mute', 'backing-mute', 'bass-solo', 'backing-solo'].map(pressed),
       loop: [pressed('loop-toggle'), $('loop-start').title, $('loop-end').title],
       position: $('seek').value,
       names: [$('mix-name').textContent, $('guide-name').textContent, $('source-name').textContent],
     };`,
  );
  return { notes, ...shown };
}

function headerOf(bytes: Buffer): Record<string, unknown> {
  return JSON.parse(bytes.subarray(12, 12 + bytes.readUInt32LE(8)).toString('utf8'));
}

/** The container with its header rewritten by `change`. */
function rewriteHeader(bytes: Buffer, change: (header: Record<string, unknown>) => void): Buffer {
  const length = bytes.readUInt32LE(8);
  const header = headerOf(bytes);
  change(header);
  const text = Buffer.from(JSON.stringify(header), 'utf8');
  const prefix = Buffer.from(bytes.subarray(0, 12));
  prefix.writeUInt32LE(text.length, 8);
  return Buffer.concat([prefix, text, bytes.subarray(12 + length)]);
}

async function setLanguage(app: RunningApp, language: 'pl' | 'en'): Promise<void> {
  await app.run(
    `const select = document.getElementById('layout-language');
     select.value = arguments[0];
     select.dispatchEvent(new Event('change'));`,
    language,
  );
}

function openProjectFile(app: RunningApp, path: string): Promise<void> {
  return pickWithDialog(app, '#load-project', path);
}

describe('saving and opening a practice project in the studio', () => {
  let app: RunningApp;
  let folder: string;
  let saved: Record<string, unknown>;
  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'velkor-project-flow-'));
    app = await launchApp();
    // A song with its separated stems: four tracks, and a mixer the separation set.
    await importFile(app, 'mix-file', fixtureSong('modern_motion', 'mix.wav'));
    await click(app, '#separate-bass');
    await waitForText(app, '#separation-status', 'Bass-free backing ready.', 60_000);
  }, 120_000);
  afterAll(async () => {
    await app?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('brings back the notes, mixer, loop and position after a reset', { timeout: 120_000 }, async () => {
    await click(app, '#loop-toggle');
    await app.session.executeScript(
      `const seek = document.getElementById('seek');
       seek.value = '7.25';
       seek.dispatchEvent(new Event('input', { bubbles: true }));
       seek.dispatchEvent(new Event('change', { bubbles: true }));`,
      [],
    );
    saved = await sessionView(app);
    expect(saved.mixer).toEqual(['true', 'false', 'false', 'false']);
    expect(saved.names).toEqual(['mix.wav', 'bass.wav', 'mix.wav']);
    expect(saved.loop).toEqual(['true', 'Loop start · 0.000 s', expect.stringMatching(/^Loop end · \d+\.\d{3} s$/)]);
    expect(saved.position).toBe('7.25');
    expect((saved.notes as string[]).length).toBeGreaterThan(10);

    await click(app, '#save-project');
    await answerSaveDialog(join(folder, 'Take.velkor'));
    await waitForText(app, '#project-status', 'Saved in the selected folder · Take.velkor');
    expect(await statusOf(app, '#project-status')).toEqual({
      text: 'Saved in the selected folder · Take.velkor',
      error: false,
    });

    await click(app, '#reset');
    await waitForAlert(app);
    await app.session.acceptAlert();
    await waitFor(app, `document.getElementById('save-project').disabled`);
    expect(await sessionView(app)).not.toEqual(saved);

    await openProjectFile(app, join(folder, 'Take.velkor'));
    await waitForText(app, '#project-status', 'Opened · Take.velkor');
    await waitFor(app, `!document.getElementById('save-project').disabled`);
    expect(await sessionView(app)).toEqual(saved);
    // The status follows the page into Polish.
    await setLanguage(app, 'pl');
    expect(await statusOf(app, '#project-status')).toEqual({ text: 'Wczytano · Take.velkor', error: false });
    await setLanguage(app, 'en');

    // Saved again, the opened session gives the same header: every field came back.
    await click(app, '#save-project');
    await answerSaveDialog(join(folder, 'Again.velkor'));
    await waitForText(app, '#project-status', 'Saved in the selected folder · Again.velkor');
    const first = readFileSync(join(folder, 'Take.velkor'));
    const again = readFileSync(join(folder, 'Again.velkor'));
    expect(headerOf(again)).toEqual(headerOf(first));
    expect((headerOf(first).tracks as { name: string }[]).map((track) => track.name)).toEqual([
      'mix.wav',
      'no_bass.wav',
      'bass.wav',
      'kick.wav',
    ]);
    expect(again.equals(first)).toBe(true);
    // As the separation left it: the bass muted, the bass-free backing and the kick playing.
    expect(headerOf(first).mixer).toEqual({
      backing: false,
      bass: true,
      input: true,
      backingReduced: true,
      kickMuted: false,
      kickTrim: 0,
      backingTrim: 0,
      bassTrim: 0,
      inputTrim: 0,
    });
  });

  it.each([
    ['truncated', (bytes: Buffer) => bytes.subarray(0, bytes.length - 1000), 'Could not read the VEL-KOR project.'],
    [
      'of the wrong length',
      (bytes: Buffer) => rewriteHeader(bytes, (header) => void (header.duration = (header.duration as number) + 0.5)),
      'Track durations in the project do not match the mix.',
    ],
  ])('refuses a project %s and keeps the session', { timeout: 60_000 }, async (name, damage, message) => {
    // A folder of its own keeps the open dialog's name completion from offering Take.velkor.
    const own = join(folder, name.replaceAll(' ', '-'));
    mkdirSync(own);
    const path = join(own, 'Broken.velkor');
    writeFileSync(path, damage(readFileSync(join(folder, 'Take.velkor'))));
    await openProjectFile(app, path);
    // The previous case left an error there too: wait for this file's own message.
    await waitForText(app, '#project-status', message);
    expect(await statusOf(app, '#project-status')).toEqual({ text: message, error: true });
    expect(await sessionView(app)).toEqual(saved);
    expect(await app.session.executeScript(`return document.getElementById('load-project').disabled`, [])).toBe(false);
  });

  it('saves a name typed without the project extension as a project of that name', { timeout: 60_000 }, async () => {
    await click(app, '#save-project');
    await answerSaveDialog(join(folder, 'Typed'));
    await waitForText(app, '#project-status', 'Saved in the selected folder · Typed.velkor');
    expect(await statusOf(app, '#project-status')).toEqual({
      text: 'Saved in the selected folder · Typed.velkor',
      error: false,
    });
    expect(readFileSync(join(folder, 'Typed.velkor')).subarray(0, 8).toString()).toBe('VELKOR1\n');
    expect(existsSync(join(folder, 'Typed'))).toBe(false);
  });
});

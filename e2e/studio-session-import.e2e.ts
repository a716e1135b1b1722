import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { midiFile, note, program, tempo, trackName } from '../frontend/testing/midi-test-files';
import { launchApp, repositoryRoot, type RunningApp } from './harness/app';
import { f1, scoreNotes } from '../frontend/testing/note-score';
import { fixtureSong } from './harness/fixtures';
import { click, pickWithDialog, readNoteRows, resetToDemo, waitFor } from './harness/studio-page';

interface Truth {
  notes: { midi: number; start: number; end: number }[];
}

const pitchClasses = ['C', 'C\u266F', 'D', 'D\u266F', 'E', 'F', 'F\u266F', 'G', 'G\u266F', 'A', 'A\u266F', 'B'];

/** The note list's rows back as notes: "F♯2" -> 42, "1.234 s" -> 1.234. */
function rowsAsNotes(rows: string[][]): { midi: number; start: number; end: number }[] {
  return rows.map(([name, start, length]) => {
    const match = /^(.+?)(-?\d+)$/.exec(name!)!;
    const midi = pitchClasses.indexOf(match[1]!) + 12 * (Number(match[2]) + 1);
    const s = Number.parseFloat(start!);
    return { midi, start: s, end: s + Number.parseFloat(length!) };
  });
}


const statusOf = (id: string) => `document.getElementById('${id}').textContent`;

/** Opens the files dialog when a button lives in it, clicks the button and answers the host's open dialog. */
async function pick(app: RunningApp, role: 'mix-file' | 'file' | 'backing-file', path: string): Promise<void> {
  const open = await app.run<boolean>(`return document.getElementById('files-panel').open;`);
  if (!open) await click(app, '#import');
  await pickWithDialog(app, `[data-file="${role}"]`, path);
}

describe('importing files into the running studio', () => {
  let app: RunningApp;
  let folder: string;
  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'velkor-session-import-'));
    app = await launchApp();
  }, 60_000);
  afterAll(async () => {
    await app?.close();
    rmSync(folder, { recursive: true, force: true });
  });
  beforeEach(async () => {
    // Every test starts from the demo phrase with the dialogs closed.
    await resetToDemo(app);
  });

  it('a bass WAV gives its notes with string and fret, as well as the transcription scores', { timeout: 90_000 }, async () => {
    await pick(app, 'file', fixtureSong('run_for_your_life', 'bass.wav'));
    await waitFor(app, `${statusOf('import-status')} === 'Bass notes ready.'`, 60_000);
    expect(await app.run<boolean>(`return document.getElementById('import-status').hasAttribute('data-ready');`)).toBe(true);
    expect(await app.run<string>(`return ${statusOf('source-name')};`)).toBe('bass.wav');
    await app.run(`document.getElementById('files-panel').close();`);
    await click(app, '#open-transcript');
    const rows = await readNoteRows(app);
    for (const row of rows) expect(row[3]).toMatch(/^[EADG] \/ \d+$/);
    const truth = JSON.parse(readFileSync(fixtureSong('run_for_your_life', 'truth.json'), 'utf8')) as Truth;
    // tools/evaluate scores this line F1 0.990 (48 of 49 notes); the page decodes with the engine's
    // resampler rather than sox, which may move an onset or two.
    expect(f1(scoreNotes(rowsAsNotes(rows), truth.notes))).toBeGreaterThan(0.95);
  });

  it('a MIDI file gives the notes tools/midi-bassline gives', { timeout: 60_000 }, async () => {
    const bass = [trackName('Bass'), program(0, 33), ...[40, 43, 45, 47, 38, 36].flatMap((midi, i) => note(i * 240, 200, midi))];
    const path = join(folder, 'line.MID');
    writeFileSync(path, midiFile([[tempo(0, 100)], bass]));
    const expected = JSON.parse(execFileSync(join(repositoryRoot, 'tools', 'midi-bassline'), [path], { encoding: 'utf8' })) as {
      notes: Truth['notes'];
    };
    await pick(app, 'file', path);
    await waitFor(app, `${statusOf('import-status')} === 'Bass notes ready.'`);
    expect(await app.run<string>(`return ${statusOf('tempo-bpm')};`)).toBe('~100 BPM');
    await app.run(`document.getElementById('files-panel').close();`);
    await click(app, '#open-transcript');
    const shown = rowsAsNotes(await readNoteRows(app));
    expect(shown.map((n) => n.midi)).toEqual(expected.notes.map((n) => n.midi));
    shown.forEach((n, i) => {
      expect(n.start).toBeCloseTo(expected.notes[i]!.start, 3);
      expect(n.end).toBeCloseTo(expected.notes[i]!.end, 2);
    });
    // The synthesized line plays.
    await app.run(`document.getElementById('transkrypcja').close();`);
    await click(app, '#play');
    await waitFor(app, `${statusOf('elapsed')} === '0:01'`, 10_000);
    await click(app, '#play');
  });

  it('a file dropped on the window is imported by its extension, and a drop during a load is swallowed', { timeout: 60_000 }, async () => {
    const bass = [trackName('Bass'), program(0, 34), ...[33, 36, 38].flatMap((midi, i) => note(i * 480, 400, midi))];
    const bytes = Buffer.from(midiFile([[tempo(0, 120)], bass])).toString('base64');
    const outcome = await app.run<{ first: boolean; second: boolean }>(
      `const drop = (name, bytes) => {
         const data = new DataTransfer();
         data.items.add(new File([bytes], name));
         const event = new DragEvent('drop', { dataTransfer: data, cancelable: true, bubbles: true });
         document.body.dispatchEvent(event);
         return event.defaultPrevented;
       };
       const midi = Uint8Array.fromBase64(arguments[0]);
       const first = drop('dropped.MID', midi);
       // The MIDI line is still loading: this drop is taken from the engine and ignored.
       const second = drop('song.wav', new Uint8Array(44));
       return { first, second };`,
      bytes,
    );
    expect(outcome).toEqual({ first: true, second: true });
    await waitFor(app, `${statusOf('import-status')} === 'Bass notes ready.'`);
    expect(await app.run<string>(`return ${statusOf('source-name')};`)).toBe('dropped.MID');
    expect(await app.run<string>(`return ${statusOf('source-details')};`)).toBe('3 notes · local file');
  });

  it('plays on past the end of a MIDI line shorter than the song under it', { timeout: 60_000 }, async () => {
    const path = join(folder, 'short.mid');
    const bass = [trackName('Bass'), program(0, 33), ...[28, 33, 38].flatMap((midi, i) => note(i * 240, 200, midi))];
    writeFileSync(path, midiFile([[tempo(0, 120)], bass]));
    await pick(app, 'mix-file', fixtureSong('modern_motion', 'mix.wav'));
    await waitFor(app, `${statusOf('import-status')}.startsWith('Full song ready.')`, 30_000);
    await pick(app, 'file', path);
    await waitFor(app, `${statusOf('import-status')} === 'Bass notes ready.'`);
    await app.run(`document.getElementById('files-panel').close();`);
    await click(app, '#play');
    // The line ends at 1.2 s; its reader is asked for blocks far past that.
    await waitFor(app, `${statusOf('elapsed')} === '0:05'`, 15_000);
    await click(app, '#play');
    expect(await app.run<string>(`return ${statusOf('import-status')};`)).toBe('Bass notes ready.');
  });

  it('a full song and its aligned bass WAV make one session', { timeout: 90_000 }, async () => {
    await pick(app, 'mix-file', fixtureSong('slow_and_easy', 'mix.wav'));
    await waitFor(app, `${statusOf('import-status')}.startsWith('Full song ready.')`, 30_000);
    await pick(app, 'file', fixtureSong('slow_and_easy', 'bass.wav'));
    await waitFor(app, `${statusOf('import-status')} === 'Bass notes ready.'`, 60_000);
    const state = await app.run<Record<string, unknown>>(`return {
      name: ${statusOf('source-name')},
      duration: ${statusOf('duration')},
      notes: document.querySelectorAll('#timeline-notes [data-note]').length,
      save: document.getElementById('save-project').disabled,
      kickControls: document.getElementById('kick-controls').hidden,
    };`);
    expect(state).toMatchObject({ name: 'mix.wav', duration: '0:12', save: false, kickControls: true });
    expect(state.notes).toBeGreaterThan(10);
  });

  it('asks before a reset drops a loaded song, and keeps it when the user says no', { timeout: 60_000 }, async () => {
    await pick(app, 'mix-file', fixtureSong('modern_motion', 'mix.wav'));
    await waitFor(app, `${statusOf('import-status')}.startsWith('Full song ready.')`, 30_000);
    await app.run(`document.getElementById('files-panel').close();`);
    await click(app, '#reset');
    expect(await app.session.getAlertText()).toBe('Restore the demo phrase and clear loaded tracks?');
    await app.session.dismissAlert();
    expect(await app.run<string>(`return ${statusOf('source-name')};`)).toBe('mix.wav');
    await click(app, '#reset');
    await app.session.acceptAlert();
    await waitFor(app, `${statusOf('source-name')} === 'Demo phrase'`);
    expect(await app.run<string>(`return document.activeElement.id;`)).toBe('play');
  });

  it('offers the reduce-kick controls for a bass track heard alone, not under a backing', { timeout: 90_000 }, async () => {
    const kickControls = `(() => ({ hidden: document.getElementById('kick-controls').hidden, status: ${statusOf('kick-status')} }))()`;
    await pick(app, 'file', fixtureSong('slow_and_easy', 'bass.wav'));
    await waitFor(app, `${statusOf('import-status')} === 'Bass notes ready.'`, 60_000);
    const alone = await app.run<{ hidden: boolean; status: string }>(`return ${kickControls};`);
    expect(alone.hidden).toBe(false);
    expect(alone.status).toMatch(/^(Kick hits detected \(\d+\)\. The transcription accounts for them\.|No kick drum detected\.)$/);
    await resetToDemo(app);
    await pick(app, 'backing-file', fixtureSong('slow_and_easy', 'mix.wav'));
    await waitFor(app, `${statusOf('source-name')} === 'mix.wav' && !document.querySelector('[data-file="file"]').disabled`, 30_000);
    await pick(app, 'file', fixtureSong('slow_and_easy', 'bass.wav'));
    await waitFor(app, `${statusOf('import-status')} === 'Bass notes ready.'`, 60_000);
    expect((await app.run<{ hidden: boolean }>(`return ${kickControls};`)).hidden).toBe(true);
  });

  it('refuses a backing 0.13 s longer than the song and takes one 0.11 s longer', { timeout: 90_000 }, async () => {
    const mix = fixtureSong('run_for_your_life', 'mix.wav');
    const longer = (seconds: number) => {
      const path = join(folder, `backing-${seconds}.wav`);
      execFileSync('sox', [mix, path, 'pad', '0', String(seconds)]);
      return path;
    };
    await pick(app, 'mix-file', mix);
    await waitFor(app, `${statusOf('import-status')}.startsWith('Full song ready.')`, 30_000);
    await pick(app, 'backing-file', longer(0.13));
    await waitFor(app, `${statusOf('files-status')} === 'The backing must match the length of the loaded mix.'`, 30_000);
    expect(await app.run<boolean>(`return document.getElementById('files-status').hasAttribute('data-error');`)).toBe(true);
    await pick(app, 'backing-file', longer(0.11));
    await waitFor(app, `!document.querySelector('[data-file="backing-file"]').disabled && ${statusOf('files-status')} === ''`, 30_000);
    expect(await app.run<string>(`return ${statusOf('source-name')};`)).toBe('mix.wav');
  });

  it('a reset during a long analysis shows the demo at once and drops the late result', { timeout: 120_000 }, async () => {
    // A folder of its own: the open dialog's name completion stumbles over names sharing a start.
    const long = join(mkdtempSync(join(folder, 'long-')), 'bass.wav');
    execFileSync('sox', [fixtureSong('modern_motion', 'bass.wav'), long, 'repeat', '39']);
    await pick(app, 'file', long);
    await waitFor(app, `${statusOf('files-status')} === 'Reading the bass track…'`);
    await app.run(`document.getElementById('files-panel').close();`);
    await click(app, '#reset');
    expect(await app.run<string>(`return ${statusOf('source-name')};`)).toBe('Demo phrase');
    // Long enough for the 8-minute analysis to have come back.
    await new Promise((resolve) => setTimeout(resolve, 15_000));
    const after = await app.run<Record<string, unknown>>(`return {
      name: ${statusOf('source-name')},
      importStatus: ${statusOf('import-status')},
      filesStatus: ${statusOf('files-status')},
      fileButtons: document.querySelector('[data-file="file"]').disabled,
    };`);
    expect(after).toEqual({ name: 'Demo phrase', importStatus: '', filesStatus: '', fileButtons: false });
  });
});

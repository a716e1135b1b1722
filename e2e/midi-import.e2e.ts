// The MIDI bass-line import in the real engine, read by its worker as the page reads it.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, repositoryRoot, type RunningApp } from './harness/app';
import { waitFor } from './harness/studio-page';
import { bundleMidiImport, midiImportScript, type MidiImportPage } from './harness/midi-import-page';
import { midiFile, note, noteOff, program, shortNotesFile, tempo, trackName } from '../frontend/testing/midi-test-files';
import { maxMidiFileBytes } from '../frontend/import/midi-bassline';

const base64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');

describe('MIDI import in the real engine', () => {
  let app: RunningApp;
  let page: MidiImportPage;
  const inPage = <T>(body: string, ...args: unknown[]) => app.run<T>(midiImportScript(page, body), page.workerCode, ...args);

  beforeAll(async () => {
    page = await bundleMidiImport();
    app = await launchApp();
  }, 120_000);
  afterAll(async () => {
    await app?.close();
  });

  it('reads a bass line, and refuses files, through the worker as on the page', async () => {
    const files = [
      midiFile([
        [tempo(0, 120), program(0, 0), ...note(0, 1920, 60)],
        [trackName('Bass'), program(0, 33, 1), noteOff(0, 28, 1), ...note(0, 480, 28, 1), ...note(480, 240, 31, 1)],
      ]),
      midiFile([[...note(0, 480, 40), tempo(480, Infinity), ...note(960, 480, 41)]]),
      midiFile([[...note(0, 480, 36, 9)]]),
    ].map(base64);
    const outcome = await inPage<{ worker: unknown[]; page: unknown[] }>(
      `const files = arguments[1];
       const read = (load) => Promise.all(files.map((f) => M.importMidiBassline(bytesOf(f), load).then(
         (line) => ({ notes: line.notes, bpm: line.bpm ?? null }), (error) => error.message)));
       return { worker: await read(viaWorker), page: await read(M.loadMidiLineReader) };`,
      files,
    );
    expect(outcome.worker).toEqual([
      { notes: [{ midi: 28, start: 0, end: 0.5 }, { midi: 31, start: 0.5, end: 0.75 }], bpm: 120 },
      'Could not read this MIDI file.',
      'Export a single bass track to MIDI or assign it a bass instrument.',
    ]);
    expect(outcome.page).toEqual(outcome.worker);
  });

  it('reads a 2 MB file of short notes through the worker', async () => {
    const { file, notes } = shortNotesFile(maxMidiFileBytes);
    const line = await inPage<{ count: number; bpm: number }>(
      `const line = await M.importMidiBassline(bytesOf(arguments[1]), viaWorker);
       return { count: line.notes.length, bpm: line.bpm };`,
      base64(file),
    );
    expect(line).toEqual({ count: Math.ceil(notes / 7), bpm: 130 });
  });

  it('runs the worker the app carries, under the page\'s policy', async () => {
    const assets = readdirSync(join(repositoryRoot, 'build', 'page', 'assets'));
    const worker = assets.find((name) => name.startsWith('midi-bassline.worker-'));
    expect(worker).toBeDefined();
    const reply = await app.run<{ type: string; midi: number[]; bpm: number }>(
      `const worker = new Worker('/assets/' + arguments[0], { type: 'module' });
       const bytes = Uint8Array.fromBase64(arguments[1]).buffer;
       const reply = await new Promise((resolve, reject) => {
         worker.onmessage = (event) => resolve(event.data);
         worker.onerror = (event) => reject(event.message);
         worker.postMessage({ type: 'read', id: 1, bytes }, [bytes]);
       });
       worker.terminate();
       return { type: reply.type, midi: [...reply.midi], bpm: reply.bpm };`,
      worker,
      base64(midiFile([[tempo(0, 90), program(0, 33), ...note(0, 480, 40), ...note(480, 480, 43)]])),
    );
    expect(reply).toEqual({ type: 'line', midi: [40, 43], bpm: 90 });
  });

  // Dropped on the studio, as a user would: the studio reads it through the page's worker.
  const dropOnStudio = (name: string, bytes: Uint8Array) =>
    app.run(
      `const data = new DataTransfer();
       data.items.add(new File([Uint8Array.fromBase64(arguments[1])], arguments[0]));
       document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true, bubbles: true }));`,
      name,
      base64(bytes),
    );
  const status = (id: string) => app.run<string>(`return document.getElementById('${id}').textContent;`);

  it('the studio imports a 2 MB file of short notes, and refuses a tempo of 0 with the read error', async () => {
    const { file, notes } = shortNotesFile(maxMidiFileBytes);
    await dropOnStudio('short-notes.mid', file);
    await waitFor(app, `document.getElementById('source-name').textContent === 'short-notes.mid'`);
    expect(await status('import-status')).toBe('Bass notes ready.');
    expect(await status('source-details')).toBe(`${Math.ceil(notes / 7)} notes · local file`);

    await dropOnStudio('zero-tempo.mid', midiFile([[...note(0, 480, 40), tempo(480, Infinity), ...note(960, 480, 41)]]));
    await waitFor(app, `document.getElementById('import-status').textContent === 'Could not read this MIDI file.'`);
    expect(await status('source-name')).toBe('short-notes.mid');
  });
});

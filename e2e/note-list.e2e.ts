// The note list of a long line in the running app: the table lays out the rows around its scrolled
// place, a row reached by scrolling opens the editor, a save rewrites its row and box, Cancel
// gives the focus back to the row of the edited note, and the fingering resumed after each edit is
// that of a whole search; a project saved after the edits holds the line's guide rendered again.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bassStrings, type Note, type Position } from '../frontend/model/bass-model';
import { computePositions } from '../frontend/model/fingering';
import { encodeWavPcm16 } from '../frontend/dsp/wav-writer';
import { renderBassline } from '../frontend/playback/bassline-synth';
import { checkProjectDocument } from '../frontend/project/project-document';
import { importMidiBassline } from '../frontend/import/midi-bassline';
import { midiFile, note, tempo } from '../frontend/testing/midi-test-files';
import { launchApp, type RunningApp } from './harness/app';
import { answerSaveDialog } from './harness/file-dialogs';
import { waitForText } from './harness/flow-steps';
import { click, importBassTrack, readNoteRows, scrollNoteList, waitFor } from './harness/studio-page';

/** 800 notes of 0.1875 s every 0.25 s at 120 BPM, climbing E1 to G1 over and over. */
function longLine(): Uint8Array {
  const events = [tempo(0, 120)];
  for (let i = 0; i < 800; i++) events.push(...note(i * 240, 180, 28 + (i % 4)));
  return midiFile([events], { division: 480 });
}

describe('the note list of a long line', () => {
  let app: RunningApp;
  const folder = mkdtempSync(join(tmpdir(), 'velkor-note-list-'));
  beforeAll(async () => {
    app = await launchApp();
    const path = join(folder, 'long-line.mid');
    writeFileSync(path, longLine());
    await importBassTrack(app, path);
  });
  afterAll(async () => {
    await app?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  const shownNotes = () =>
    app.run<number[]>(`return [...document.querySelectorAll('#note-rows button')].map((b) => Number(b.getAttribute('data-note')));`);

  it('lays out the rows around the scrolled place and keeps the height of the whole list', { timeout: 60_000 }, async () => {
    await click(app, '#open-transcript');
    const top = await shownNotes();
    expect(top[0]).toBe(0);
    expect(top.length).toBeLessThan(200);
    const rows = await readNoteRows(app);
    expect(rows[1]).toEqual(['F1', '0.250 s', '0.188 s', 'E / 1']);
    const heights = await app.run<{ scroll: number; row: number }>(`
      const rows = document.getElementById('note-rows');
      const wrap = rows.closest('table').parentElement;
      return { scroll: wrap.scrollHeight, row: rows.rows[1].offsetTop - rows.rows[0].offsetTop };`);
    // The spacers stand in for the rows not laid out: the list scrolls as far as the whole table would.
    expect(heights.scroll).toBeGreaterThan(799 * heights.row);
    expect(heights.scroll).toBeLessThan(803 * heights.row + 60);

    await scrollNoteList(app, 400);
    const middle = await shownNotes();
    expect(middle[0]).toBeGreaterThan(300);
    expect(middle.at(-1)).toBeLessThan(500);
    const visible = await app.run<boolean>(`
      const button = document.querySelector('#note-rows button[data-note="400"]');
      const wrap = button.closest('table').parentElement.getBoundingClientRect();
      const box = button.getBoundingClientRect();
      return box.top >= wrap.top && box.bottom <= wrap.bottom;`);
    expect(visible).toBe(true);
  });

  it('edits a row reached by scrolling and gives the focus back to it on Cancel', { timeout: 60_000 }, async () => {
    await click(app, '#note-rows button[data-note="401"]');
    expect(await app.run<string>(`return document.getElementById('start').value;`)).toBe('100.250');
    await app.run(`document.getElementById('pitch').value = '40';`);
    await click(app, '#note-form button[type="submit"]');
    const row = await app.run<string[]>(
      `return [...document.querySelector('#note-rows button[data-note="401"]').closest('tr').cells].map((cell) => cell.textContent);`,
    );
    expect(row[0]).toBe('E2');
    expect(row[1]).toBe('100.250 s');
    expect(await app.run<string | null>(`return document.querySelector('#timeline-notes [data-note="401"]')?.textContent ?? null;`)).toBe('E2');
    // Scrolled back to the top, the edited row leaves the table; Cancel brings it back with the focus.
    await app.run(`document.getElementById('note-rows').closest('table').parentElement.scrollTop = 0;`);
    await waitFor(app, `!document.querySelector('#note-rows button[data-note="401"]')`);
    await click(app, '#cancel-note');
    expect(await app.run<string | null>(`return document.activeElement?.getAttribute('data-note') ?? null;`)).toBe('401');
  });

  it('fingers the line after edits in its middle exactly as a whole new search does', { timeout: 90_000 }, async () => {
    const notes: Note[] = (await importMidiBassline(new Blob([new Uint8Array(longLine())]))).notes;
    const before = computePositions(notes);
    // What the form saves for a note given a new pitch: its start and length in whole milliseconds.
    const saved = (index: number, midi: number) => {
      const { start, end } = notes[index]!;
      const a = Math.round(Number(start.toFixed(3)) * 1000);
      const length = Math.max(1, Math.round(end * 1000) - Math.round(start * 1000));
      notes[index] = { midi, start: a / 1000, end: (a + length) / 1000 };
    };
    // The edit of the test before, then three more around it.
    saved(401, 40);
    for (const [index, midi] of [[398, 33], [405, 43], [402, 60]] as const) {
      await scrollNoteList(app, index);
      await click(app, `#note-rows button[data-note="${index}"]`);
      await app.run(`document.getElementById('pitch').value = arguments[0];`, String(midi));
      await click(app, '#note-form button[type="submit"]');
      saved(index, midi);
    }
    const positions = computePositions(notes);
    const shown = await app.run<[number, string][]>(
      `return [...document.querySelectorAll('#note-rows tr')].map((row) => [Number(row.querySelector('button').getAttribute('data-note')), row.cells[3].textContent]);`,
    );
    expect(shown.length).toBeGreaterThan(100);
    expect(shown.map(([index]) => index)).toContain(398);
    const placeOf = (position: Position) => `${bassStrings[position.string]!.name} / ${position.fret}`;
    for (const [index, place] of shown) expect(place, `note ${index}`).toBe(placeOf(positions[index]!));
    // The timeline's boxes around the last edit name the finger as well, which the edits changed on
    // notes they did not touch.
    const boxes = await app.run<[number, string][]>(
      `return [...document.querySelectorAll('#timeline-notes [data-note]')].map((box) => [Number(box.getAttribute('data-note')), box.title]);`,
    );
    expect(boxes.map(([index]) => index)).toContain(403);
    const fingerOf = (position: Position) => (position.fret === 0 ? 'Open' : `finger ${position.finger}`);
    for (const [index, title] of boxes) expect(title, `note ${index}`).toContain(fingerOf(positions[index]!));
    const moved = boxes.filter(([index]) => ![398, 401, 402, 405].includes(index) && fingerOf(before[index]!) !== fingerOf(positions[index]!));
    expect(moved.length).toBeGreaterThan(0);
  });
  it('saves a project whose bass track is the edited line rendered whole', { timeout: 90_000 }, async () => {
    const path = join(folder, 'Edited.velkor');
    await app.run(`document.getElementById('transkrypcja').close();`);
    await click(app, '#save-project');
    await answerSaveDialog(path);
    await waitForText(app, '#project-status', 'Saved in the selected folder · Edited.velkor');
    const saved = readFileSync(path);
    const headerBytes = saved.readUInt32LE(8);
    const header: unknown = JSON.parse(saved.subarray(12, 12 + headerBytes).toString('utf8'));
    const check = checkProjectDocument(header, 12 + headerBytes, saved.length);
    if (!check.ok) throw new Error(`the saved project was refused: ${check.defect}`);
    const { notes, duration } = check.document;
    // The edits of the tests before.
    expect([398, 401, 402, 405].map((i) => notes[i]!.midi)).toEqual([33, 40, 60, 43]);
    const bass = check.tracks.find((track) => track.entry.id === 'bass')!;
    const whole = Buffer.from(encodeWavPcm16([renderBassline(notes, duration, 16000)]));
    expect(bass.end - bass.start).toBe(whole.length);
    expect(saved.subarray(bass.start, bass.end).equals(whole)).toBe(true);
  });
});

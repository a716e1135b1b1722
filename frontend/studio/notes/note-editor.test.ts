// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Note } from '../../model/bass-model';
import { computePositions } from '../../model/fingering';
import { checkNoteEdit, createNoteEditor, editorSpan, insertionIndex, type NoteEditor } from './note-editor';
import { createSessionState, type SessionState } from '../session/session-state';
import { setLanguage } from '../../text/text';

const markup = `
  <div id="timeline-notes"><i data-note="1"></i></div>
  <dialog id="transkrypcja">
    <button id="add-note"></button><table><tbody id="note-rows"></tbody></table>
    <form id="note-form" hidden>
      <h3 id="editor-heading"></h3>
      <select id="pitch">${Array.from({ length: 37 }, (_, i) => `<option value="${28 + i}">${28 + i}</option>`).join('')}</select>
      <input id="start" type="number" min="0" step="0.001" required />
      <input id="length" type="number" min="0.001" step="0.001" required />
      <p id="edit-status"></p>
      <button type="submit">Save</button><button id="delete-note" type="button"></button><button id="cancel-note" type="button"></button>
    </form>
  </dialog>`;

const n = (midi: number, start: number, end: number): Note => ({ midi, start, end });

describe('checkNoteEdit', () => {
  const notes = [n(40, 0, 1), n(42, 2, 3)];
  it.each([
    ['ends exactly at the end of the track', n(40, 9.5, 10), -1, null],
    ['ends 1 ms past the end', n(40, 9.5, 10.001), -1, 'past-end'],
    ['ends a fraction of a millisecond past, within rounding', n(40, 9.5, 10.0004), -1, null],
    ['touches the note before and after', n(40, 1, 2), -1, null],
    ['overlaps the next by 1 ms', n(40, 1, 2.001), -1, 'overlap'],
    ['starts 1 ms before the previous ends', n(40, 0.999, 1.5), -1, 'overlap'],
    ['lies over the note being edited', n(41, 0.5, 1.5), 0, null],
    ['covers a note entirely', n(41, 1.5, 3.5), -1, 'overlap'],
  ] as const)('a note that %s', (_, note, editing, refusal) => {
    expect(checkNoteEdit(notes, editing, note, 10)).toBe(refusal);
  });
});

describe('insertionIndex', () => {
  const notes = [n(40, 0, 1), n(42, 2, 3), n(43, 3, 4)];
  it.each([
    ['an empty list', [], 1, 0],
    ['before the first note', notes, -0.5, 0],
    ['at the start of the first', notes, 0, 1],
    ['in a gap', notes, 1.5, 1],
    ['where a note ends and the next starts', notes, 3, 3],
    ['after the last', notes, 9, 3],
  ] as const)('puts a note in %s where a stable sort puts it', (_, list, start, index) => {
    expect(insertionIndex(list, start)).toBe(index);
    const sorted = [...list, n(30, start, start + 0.5)].sort((x, y) => x.start - y.start);
    expect(sorted[index]!.midi).toBe(30);
  });
});

describe('editorSpan', () => {
  it.each([
    ['an existing note', [n(40, 1, 2)], 0, 5, { start: 1, end: 2 }],
    ['a new note at the very end of a 60 s track', [n(40, 1, 2)], -1, 60, { start: 59.9, end: 60 }],
    ['a new note on a sounding one moves to its end', [n(40, 1, 2), n(40, 2.1, 3)], -1, 1.5, { start: 2, end: 2.1 }],
    ['a new note in a gap is 0.25 s long', [n(40, 1, 2)], -1, 3, { start: 3, end: 3.25 }],
  ] as const)('%s', (_, notes, index, at, span) => {
    const got = editorSpan(notes, index, at, 60);
    expect(got.start).toBeCloseTo(span.start, 9);
    expect(got.end).toBeCloseTo(span.end, 9);
  });
});

describe('note editor', () => {
  let session: SessionState;
  let editor: NoteEditor;
  let log: string[];
  let position: number;
  const $ = <T extends HTMLElement = HTMLInputElement>(id: string) => document.getElementById(id) as T;

  const fill = (pitch: number, start: string, length: string) => {
    $<HTMLSelectElement>('pitch').value = String(pitch);
    $('start').value = start;
    $('length').value = length;
  };
  const save = () => $<HTMLFormElement>('note-form').dispatchEvent(new Event('submit', { cancelable: true }));

  beforeEach(() => {
    setLanguage('en');
    document.body.innerHTML = markup;
    session = createSessionState();
    session.notes = [n(40, 0, 1), n(42, 2, 3)];
    session.positions = computePositions(session.notes);
    session.duration = 10;
    log = [];
    position = 0;
    const player = {
      pause: () => log.push('pause'),
      get currentTime() {
        return position;
      },
      // The real player redraws the cards on a seek, reading the notes with their positions.
      set currentTime(t: number) {
        position = t;
        log.push(session.positions.length === session.notes.length ? 'seek' : 'seek with stale fingering');
      },
    };
    editor = createNoteEditor({
      studio: {
        session,
        player,
        refreshNotes: (_reset, options) => {
          session.positions = computePositions(session.notes);
          log.push(options?.updateFrame === false ? 'refresh, frame left to the player' : 'refresh');
        },
        updateFrame: () => log.push('frame'),
        // A load at a position moves the player as a seek does, in the same start.
        loadPlayer: (at?: number) => {
          if (at === undefined) return log.push('load');
          position = at;
          return log.push(session.positions.length === session.notes.length ? `load at ${at}` : 'load with stale fingering');
        },
        renderNoteTable: () => {
          $('note-rows').innerHTML = session.notes.map((_, i) => `<tr><td><button data-note="${i}"></button></td></tr>`).join('');
        },
      },
      doc: document,
    });
  });
  afterEach(() => editor.dispose());

  it('opens a note from the table with its values, then saves a change with fingering before the seek', () => {
    editor.openNoteEditor(0);
    expect($<HTMLDialogElement>('transkrypcja').open).toBe(true);
    $('note-rows').querySelector<HTMLElement>('[data-note="1"]')!.click();
    expect(session.editing).toBe(1);
    expect(position).toBe(2);
    expect([$('pitch').value, $('start').value, $('length').value]).toEqual(['42', '2.000', '1']);
    expect($('editor-heading').textContent).toBe('Edit note');
    expect($('delete-note').hidden).toBe(false);
    expect($('note-form').hidden).toBe(false);
    expect($('note-rows').querySelector('[data-note="1"]')!.getAttribute('aria-pressed')).toBe('true');
    expect(document.activeElement).toBe($('pitch'));

    log = [];
    session.synthesized = true;
    fill(45, '1.5', '0.25');
    save();
    expect(session.notes).toEqual([n(40, 0, 1), n(45, 1.5, 1.75)]);
    expect(session.positions).toHaveLength(2);
    expect(session.editing).toBe(1);
    expect(position).toBe(1.5);
    // The re-rendered guide is loaded and sought to at once: the player starts once.
    expect(log).toEqual(['refresh, frame left to the player', 'load at 1.5']);
    // The guide is the line rendered again: 10 s of 16-bit samples at 16 kHz.
    expect(session.guide?.notes).toEqual(session.notes);
    expect(session.guide?.clip.size).toBe(44 + 10 * 16000 * 2);
    expect($('edit-status').textContent).toBe('Note saved and fingering updated.');
  });

  it('adds a note where the playhead is and records it as a hand edit of a filtered line', () => {
    session.synthesized = false;
    session.noteFilter = {
      analysis: {} as never,
      settings: { maxMidi: 64, simplify: 0 },
      edits: { removed: [], inserted: [] },
    };
    position = 5;
    $('add-note').click();
    expect(session.editing).toBe(-1);
    expect($('editor-heading').textContent).toBe('New note');
    expect($('delete-note').hidden).toBe(true);
    expect([$('pitch').value, $('start').value, $('length').value]).toEqual(['28', '5.000', '0.25']);
    save();
    expect(session.notes.map((x) => x.start)).toEqual([0, 2, 5]);
    expect(session.editing).toBe(2);
    expect(session.noteFilter.edits.inserted).toEqual([n(28, 5, 5.25)]);
    expect(log).toEqual(['pause', 'frame', 'refresh', 'seek']);
    expect(session.guide).toBeUndefined();
    expect($('editor-heading').textContent).toBe('Edit note');
  });

  it.each([
    ['past the end of the track', '9.5', '0.501', 'The note extends past the end of the track.'],
    ['over another note', '0.5', '1', 'Notes must not overlap.'],
  ])('refuses a note %s and changes nothing', (_, start, length, message) => {
    $('add-note').click();
    fill(30, start, length);
    save();
    expect(session.notes).toEqual([n(40, 0, 1), n(42, 2, 3)]);
    expect($('edit-status').textContent).toBe(message);
    expect($('edit-status').hasAttribute('data-error')).toBe(true);
    setLanguage('pl');
    expect($('edit-status').textContent).toBe(
      message.startsWith('The') ? 'Nuta wykracza poza koniec nagrania.' : 'Nuty nie mogą na siebie nachodzić.',
    );
  });

  it('deletes the edited note, records the removal, and focuses Add', () => {
    session.noteFilter = { analysis: {} as never, settings: { maxMidi: 64, simplify: 0 }, edits: { removed: [], inserted: [] } };
    $('timeline-notes').querySelector('i')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(session.editing).toBe(1);
    log = [];
    $('delete-note').click();
    // The synthesized guide is loaded again, and the load updates the views.
    expect(log).toEqual(['refresh, frame left to the player', 'load']);
    expect(session.notes).toEqual([n(40, 0, 1)]);
    expect(session.positions).toHaveLength(1);
    expect(session.noteFilter.edits.removed).toEqual([n(42, 2, 3)]);
    expect(session.editing).toBe(-1);
    expect($('note-form').hidden).toBe(true);
    expect(document.activeElement).toBe($('add-note'));
  });

  it('deletes a note of a recorded guide with the views updated by the refresh, as the player is not loaded again', () => {
    session.synthesized = false;
    editor.openNoteEditor(1);
    log = [];
    $('delete-note').click();
    expect(log).toEqual(['refresh']);
    expect(session.notes).toEqual([n(40, 0, 1)]);
  });

  it('cancels back to the note that was open', () => {
    editor.openNoteEditor(0);
    $('cancel-note').click();
    expect(session.editing).toBe(-1);
    expect($('note-form').hidden).toBe(true);
    expect(document.activeElement).toBe($('note-rows').querySelector('[data-note="0"]'));
    expect($('note-rows').querySelector('[aria-pressed="true"]')).toBeNull();
    editor.openNoteEditor(-1);
    $('cancel-note').click();
    expect(document.activeElement).toBe($('add-note'));
  });
});

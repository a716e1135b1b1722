// The note form of the transcription dialog: add, change and delete notes by hand. Notes are
// compared in whole milliseconds, so what the form shows is exactly what is checked and stored.
import type { Player } from '../../playback/player';
import { noteIndexAt, type Note } from '../../model/bass-model';
import type { BufferFactory } from '../../playback/stem-variants';
import { showStatus } from '../../text/show-status';
import type { Studio } from '../studio';
import { resynthesizedGuide } from './resynthesize-guide';
import { bindText, type TextPair } from '../../text/text';
import { byId } from '../views/by-id';
import { guideResynthesized, noteEditRecorded, noteEditing, notesReplaced } from '../session/session-transitions';

export function toMilliseconds(seconds: number): number {
  return Math.round(seconds * 1000);
}

export type NoteEditRefusal = 'past-end' | 'overlap';

export const refusalTexts: Record<NoteEditRefusal, TextPair> = {
  'past-end': ['Nuta wykracza poza koniec nagrania.', 'The note extends past the end of the track.'],
  overlap: ['Nuty nie mogą na siebie nachodzić.', 'Notes must not overlap.'],
};

/**
 * Checks a note from the form against the track and the other notes (all but `editing`), in whole
 * milliseconds: notes that touch are fine, a note one millisecond past the end is not.
 */
export function checkNoteEdit(notes: readonly Note[], editing: number, note: Note, duration: number): NoteEditRefusal | null {
  const a = toMilliseconds(note.start);
  const b = toMilliseconds(note.end);
  if (b > toMilliseconds(duration)) return 'past-end';
  const overlaps = notes.some((other, i) => i !== editing && a < toMilliseconds(other.end) && b > toMilliseconds(other.start));
  return overlaps ? 'overlap' : null;
}

/**
 * Where a note starting at `start` goes in a list sorted by start: after every note that starts
 * at or before it, as a stable sort of the list with the note appended puts it.
 */
export function insertionIndex(notes: readonly Note[], start: number): number {
  let low = 0;
  let high = notes.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (notes[middle]!.start <= start) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** Where the form starts for a note: the note itself, or a free place at `at` for a new one. */
export function editorSpan(notes: readonly Note[], index: number, at: number, duration: number): { start: number; end: number } {
  const note = notes[index];
  if (note) return { start: note.start, end: note.end };
  let start = at;
  const sounding = notes[noteIndexAt(notes, start)];
  if (sounding && sounding.start <= start) start = sounding.end;
  if (start >= duration - 0.001) start = Math.max(0, duration - 0.1);
  const next = notes[noteIndexAt(notes, start)];
  return { start, end: Math.min(duration, start + 0.25, next?.start ?? Infinity) };
}

export interface NoteEditor {
  openNoteEditor(index: number): void;
  closeNoteEditor(): void;
  dispose(): void;
}

export interface NoteEditorOptions {
  studio: Pick<Studio, 'session' | 'refreshNotes' | 'renderNoteTable' | 'updateFrame' | 'loadPlayer'> & {
    player: Pick<Player, 'pause' | 'currentTime'>;
  };
  doc: Document;
  /** Buffers of the page's audio context; absent without one (the media element plays). */
  createBuffer?: BufferFactory;
}

export function createNoteEditor({ studio, doc, createBuffer }: NoteEditorOptions): NoteEditor {
  const { session, player } = studio;
  const dialog = byId<HTMLDialogElement>(doc, 'transkrypcja');
  const form = byId<HTMLFormElement>(doc, 'note-form');
  const heading = byId(doc, 'editor-heading');
  const pitch = byId<HTMLSelectElement>(doc, 'pitch');
  const startField = byId<HTMLInputElement>(doc, 'start');
  const lengthField = byId<HTMLInputElement>(doc, 'length');
  const status = byId(doc, 'edit-status');
  const deleteButton = byId<HTMLButtonElement>(doc, 'delete-note');
  const cancelButton = byId<HTMLButtonElement>(doc, 'cancel-note');
  const addButton = byId<HTMLButtonElement>(doc, 'add-note');
  const rows = byId(doc, 'note-rows');
  const timelineNotes = doc.getElementById('timeline-notes');

  const markEditedNote = () => {
    for (const element of doc.querySelectorAll('[data-note][aria-pressed="true"]')) element.setAttribute('aria-pressed', 'false');
    for (const element of doc.querySelectorAll(`[data-note="${session.editing}"]`)) element.setAttribute('aria-pressed', 'true');
  };

  const showHeading = (existing: boolean) => bindText(heading, existing ? ['Edycja nuty', 'Edit note'] : ['Nowa nuta', 'New note']);

  const openNoteEditor = (index: number) => {
    player.pause();
    if (!dialog.open) {
      dialog.showModal();
      studio.renderNoteTable({ measured: true });
    }
    const existing = index >= 0 && index < session.notes.length;
    noteEditing(session, existing ? index : -1);
    if (existing) player.currentTime = session.notes[index]!.start;
    const span = editorSpan(session.notes, session.editing, player.currentTime, session.duration);
    pitch.value = String(existing ? session.notes[index]!.midi : 28);
    startField.value = span.start.toFixed(3);
    lengthField.value = String(Math.max(1, toMilliseconds(span.end) - toMilliseconds(span.start)) / 1000);
    showHeading(existing);
    deleteButton.hidden = !existing;
    form.hidden = false;
    showStatus(status, '');
    markEditedNote();
    studio.updateFrame(true);
    pitch.focus();
  };

  const closeNoteEditor = () => {
    noteEditing(session, -1);
    form.hidden = true;
    markEditedNote();
  };

  /** A synthesized guide follows the notes; `changed` are the notes removed or added by the edit. */
  const resynthesizeGuide = (changed: readonly Note[]) => {
    if (!session.synthesized) return;
    guideResynthesized(session, resynthesizedGuide(session.guide, session.notes, session.duration, changed, createBuffer));
  };

  // Fingering, views and the player follow the new list; the fingering is computed before the
  // player moves, because a seek redraws the cards at once from the notes and their positions.
  // A re-rendered guide is loaded and sought to in one step: a seek and then a reload would stop
  // and start the player twice. The load of a re-rendered guide shows the play state again, which
  // updates the views that follow the player, so the refresh leaves them to it; a seek alone may
  // tell the views only later (the media element reports it when it is done).
  const commit = (notes: Note[], changed: readonly Note[], seekTo?: number) => {
    notesReplaced(session, notes);
    resynthesizeGuide(changed);
    studio.refreshNotes(false, { updateFrame: !session.synthesized });
    if (session.synthesized) studio.loadPlayer(seekTo);
    else if (seekTo !== undefined) player.currentTime = seekTo;
  };

  const onSubmit = (event: Event) => {
    event.preventDefault();
    const a = toMilliseconds(Number(startField.value));
    const b = a + toMilliseconds(Number(lengthField.value));
    const note: Note = { midi: Number(pitch.value), start: a / 1000, end: Math.min(b / 1000, session.duration) };
    const refusal = checkNoteEdit(session.notes, session.editing, { ...note, end: b / 1000 }, session.duration);
    if (refusal) {
      showStatus(status, refusalTexts[refusal], true);
      return;
    }
    const old = session.notes[session.editing];
    noteEditRecorded(session, old, note);
    const notes = session.notes.slice();
    if (old) notes.splice(session.editing, 1);
    noteEditing(session, insertionIndex(notes, note.start));
    notes.splice(session.editing, 0, note);
    deleteButton.hidden = false;
    showHeading(true);
    commit(notes, old ? [old, note] : [note], note.start);
    showStatus(status, ['Zapisano nutę i przeliczono palcowanie.', 'Note saved and fingering updated.']);
  };

  const onDelete = () => {
    const note = session.notes[session.editing];
    if (!note) return;
    noteEditRecorded(session, note, undefined);
    const notes = session.notes.filter((_, i) => i !== session.editing);
    closeNoteEditor();
    commit(notes, [note]);
    addButton.focus();
  };

  const onCancel = () => {
    const edited = session.editing;
    closeNoteEditor();
    // The list shows a window of its rows: the edited note's row is put in it before it takes the focus.
    if (edited >= 0 && dialog.open) studio.renderNoteTable({ reveal: edited });
    const button = rows.querySelector<HTMLElement>(`button[data-note="${edited}"]`);
    (edited >= 0 && button ? button : addButton).focus();
  };

  const noteIndexOf = (event: Event): number | null => {
    const target = (event.target as Element | null)?.closest?.('[data-note]');
    return target ? Number(target.getAttribute('data-note')) : null;
  };
  const onRowClick = (event: Event) => {
    const index = noteIndexOf(event);
    if (index !== null) openNoteEditor(index);
  };
  const onAdd = () => openNoteEditor(-1);

  const listeners: [EventTarget, string, (event: Event) => void][] = [
    [form, 'submit', onSubmit],
    [deleteButton, 'click', onDelete],
    [cancelButton, 'click', onCancel],
    [addButton, 'click', onAdd],
    [rows, 'click', onRowClick],
  ];
  if (timelineNotes) listeners.push([timelineNotes, 'dblclick', onRowClick]);
  for (const [target, type, listener] of listeners) target.addEventListener(type, listener);

  return {
    openNoteEditor,
    closeNoteEditor,
    dispose() {
      for (const [target, type, listener] of listeners) target.removeEventListener(type, listener);
    },
  };
}

// Everything that shows the session's notes: the fingering behind them, the pitch lists, the note
// counts, the table of the transcription dialog and the timeline's notes lane.
import { bassStrings, noteName, type Note, type Position } from '../../model/bass-model';
import { createFingeringSearch } from '../../model/fingering';
import { bindText, setPlainAttribute, setPlainText } from '../../text/text';
import { isPlaying, type FrameLoop } from '../transport/frame-loop';
import type { RefreshOptions, Studio } from '../studio';
import type { StudioViews } from '../studio-views';
import { byId } from '../views/by-id';
import { positionText } from '../views/note-cards';
import { createNoteTableWindow } from './note-table-window';
import { positionsFound } from '../session/session-transitions';

export interface NoteReadouts {
  refreshNotes(resetView?: boolean, options?: RefreshOptions): void;
  /**
   * The note list's rows; `reveal` puts that note's row among them, `measured` reads the list's
   * scroll place and row height first (when it opens).
   */
  renderNoteTable(options?: { reveal?: number; measured?: boolean }): void;
  /** `#open-transcript` and `#open-note-set` pause and open the note list; scrolling moves its window of rows. */
  bindNoteList(): () => void;
}

const polishPlural = new Intl.PluralRules('pl-PL');

/** Shows or hides an element, leaving its attribute alone when it is already right. */
function show(element: HTMLElement, shown: boolean): void {
  if (element.hidden === shown) element.hidden = !shown;
}

/** "nuta", "nuty" or "nut" after the number, by the Polish plural rules. */
export function polishNoteNoun(n: number): string {
  const category = polishPlural.select(n);
  return category === 'one' ? 'nuta' : category === 'few' ? 'nuty' : 'nut';
}

/** The distinct pitches of the notes, lowest first, as note names joined by " · ". */
export function pitchList(notes: readonly Note[]): string {
  // Marked in a flag array, not gathered in a set: this runs over every note on each save.
  const present = new Uint8Array(128);
  for (const note of notes) present[note.midi] = 1;
  const names: string[] = [];
  present.forEach((flag, midi) => {
    if (flag) names.push(noteName(midi));
  });
  return names.join(' · ');
}

/** One row of the note table: name, start, length and "string / fret". */
export function noteRowTexts(note: Note, position: Position | undefined): [string, string, string, string] {
  const string = position ? (bassStrings[position.string]?.name ?? '?') : '?';
  const fret = position ? String(position.fret) : '?';
  return [noteName(note.midi), `${note.start.toFixed(3)} s`, `${(note.end - note.start).toFixed(3)} s`, `${string} / ${fret}`];
}

export function createNoteReadouts(
  doc: Document,
  studio: Pick<Studio, 'session' | 'player'>,
  views: Pick<StudioViews, 'timeline'>,
  frames: Pick<FrameLoop, 'forceNoteCards' | 'updateFrame'>,
): NoteReadouts {
  const { session, player } = studio;
  const songPitches = byId(doc, 'song-pitches');
  const openNoteSet = byId(doc, 'open-note-set');
  const guidePitches = byId(doc, 'guide-pitches');
  const filteredCount = byId(doc, 'filtered-count');
  const sourceDetails = byId(doc, 'source-details');
  const dialog = byId<HTMLDialogElement>(doc, 'transkrypcja');
  const emptyNotes = byId(doc, 'empty-notes');
  const rows = byId(doc, 'note-rows');
  const tableElement = rows.closest('table') ?? rows;

  function newRow(): HTMLTableRowElement {
    const row = doc.createElement('tr');
    const cell = doc.createElement('td');
    const button = doc.createElement('button');
    button.type = 'button';
    cell.append(button);
    row.append(cell, doc.createElement('td'), doc.createElement('td'), doc.createElement('td'));
    return row;
  }

  const table = createNoteTableWindow(doc, rows as HTMLTableSectionElement, newRow);
  // Kept across refreshes: after an edit the search runs again only from the first changed note.
  const fingering = createFingeringSearch();

  // What each row shows, so a refresh skips the rows whose note and place stayed: after an edit
  // that is all of them but one or two. The row's button is kept with it: a save looks at every
  // row of the window, and each lookup in the row's cells is a call into the engine.
  const shownRows = new WeakMap<HTMLTableRowElement, { button: HTMLButtonElement; note: Note; index: number; string: number; fret: number }>();

  // Only the texts that changed are written: a changed text costs its row's layout.
  function fillRow(row: HTMLTableRowElement, index: number): void {
    const { notes, positions, editing } = session;
    const note = notes[index]!;
    const position = positions[index];
    const shown = shownRows.get(row);
    const button = shown?.button ?? (row.cells[0]!.firstElementChild as HTMLButtonElement);
    // The editor marks the pressed note on its own as well, so the attribute itself is compared.
    const pressed = String(index === editing);
    if (button.getAttribute('aria-pressed') !== pressed) button.setAttribute('aria-pressed', pressed);
    const string = position?.string ?? -1;
    const fret = position?.fret ?? -1;
    if (shown && shown.note === note && shown.index === index && shown.string === string && shown.fret === fret) return;
    shownRows.set(row, { button, note, index, string, fret });
    const [name, start, length, place] = noteRowTexts(note, position);
    const attributes: [Element, string, string][] = [
      [row, 'aria-rowindex', String(index + 2)],
      [button, 'data-note', String(index)],
      [button, 'aria-label', `${name}, start ${note.start.toFixed(3)} s`],
    ];
    for (const [element, attribute, value] of attributes) if (element.getAttribute(attribute) !== value) element.setAttribute(attribute, value);
    setPlainText(button, name);
    setPlainText(row.cells[1]!, start);
    setPlainText(row.cells[2]!, length);
    setPlainText(row.cells[3]!, place);
  }

  function renderNoteTable(options?: { reveal?: number; measured?: boolean }): void {
    const count = session.notes.length;
    show(emptyNotes, count === 0);
    // The table holds a window of the rows; the row count and indices tell assistive technology the whole.
    const rowCount = String(count + 1);
    if (tableElement.getAttribute('aria-rowcount') !== rowCount) tableElement.setAttribute('aria-rowcount', rowCount);
    table.render(count, fillRow, options);
  }

  function refreshNotes(resetView = false, { updateFrame = true }: RefreshOptions = {}): void {
    const { notes } = session;
    positionsFound(session, fingering.positionsOf(notes));
    const pitches = pitchList(notes);
    setPlainText(songPitches, pitches);
    show(openNoteSet, pitches !== '');
    setPlainAttribute(openNoteSet, 'title', pitches);
    show(guidePitches, pitches !== '');
    bindText(guidePitches, [`Nuty w utworze · ${pitches}`, `Notes in the song · ${pitches}`]);
    const n = notes.length;
    const noun = polishNoteNoun(n);
    show(filteredCount, session.noteFilter !== undefined);
    setPlainText(filteredCount, String(n));
    bindText(filteredCount, [`${n} ${noun} po filtrowaniu`, `${n} notes after filtering`], 'title');
    const [kindPl, kindEn] = session.demo ? ['syntetyczny bas', 'synth bass'] : ['plik lokalny', 'local file'];
    bindText(sourceDetails, [`${n} ${noun} · ${kindPl}`, `${n} ${n === 1 ? 'note' : 'notes'} · ${kindEn}`]);
    if (dialog.open) renderNoteTable();
    frames.forceNoteCards();
    const positions = session.positions;
    views.timeline.setTimelineNotes(notes, session.duration, (i) => (positions[i] ? positionText(positions[i]) : ''), resetView);
    if (resetView && isPlaying(player)) views.timeline.releaseFollowHold();
    if (updateFrame) frames.updateFrame();
  }

  function bindNoteList(): () => void {
    const openList = () => {
      player.pause();
      if (!dialog.open) dialog.showModal();
      renderNoteTable({ measured: true });
    };
    const buttons = [byId(doc, 'open-transcript'), openNoteSet];
    for (const button of buttons) button.addEventListener('click', openList);
    const scrolled = () => table.scrolled();
    table.scroller?.addEventListener('scroll', scrolled);
    return () => {
      for (const button of buttons) button.removeEventListener('click', openList);
      table.scroller?.removeEventListener('scroll', scrolled);
    };
  }

  return { refreshNotes, renderNoteTable, bindNoteList };
}

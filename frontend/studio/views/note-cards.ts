// The Now and Next cards beside the neck: the note names, where to play them, and the line under
// them that hints the hand shift or counts down to the next note during a rest.

import { bassStrings, noteName, type Note, type Position } from '../../model/bass-model';
import { pickText, setPlainText } from '../../text/text';
import { byId } from './by-id';

export interface NoteCards {
  showNoteCards(
    current: Note | null,
    next: Note | null,
    currentPosition: Position | null,
    nextPosition: Position | null,
    previousPosition: Position | null,
  ): void;
  /** Per frame: the countdown while resting before a note (`wait` in wall-clock seconds), else the hint. */
  showCountdown(wait: number | null): void;
}

export function positionText(position: Position): string {
  const name = bassStrings[position.string]?.name ?? '?';
  if (position.fret === 0) return pickText([`Pusta struna ${name}`, `Open ${name} string`]);
  return pickText([
    `Struna ${name} · próg ${position.fret} · palec ${position.finger}`,
    `${name} string · fret ${position.fret} · finger ${position.finger}`,
  ]);
}

/** Which way the hand moves from `from` to `to`; empty when it stays. */
export function shiftHint(from: Position | null, to: Position | null): string {
  const d = from && to ? to.anchor - from.anchor : 0;
  if (d > 0) return pickText(['Dłoń w stronę korpusu', 'Shift toward the body']);
  if (d < 0) return pickText(['Dłoń w stronę główki', 'Shift toward the headstock']);
  return '';
}

export function buildNoteCards(doc: Document): NoteCards {
  const currentNote = byId(doc, 'current-note');
  const currentPositionText = byId(doc, 'current-position');
  const nextNote = byId(doc, 'next-note');
  const nextPositionText = byId(doc, 'next-position');
  const shift = byId(doc, 'shift');
  let hint = '';
  let shiftText = shift.textContent ?? '';

  const writeShift = (text: string) => {
    if (text === shiftText) return;
    shiftText = text;
    setPlainText(shift, text);
  };

  return {
    showNoteCards(current, next, currentPos, nextPos, previousPos) {
      setPlainText(currentNote, current ? noteName(current.midi) : pickText(['Pauza', 'Rest']));
      setPlainText(nextNote, next ? noteName(next.midi) : '—');
      setPlainText(currentPositionText, currentPos ? positionText(currentPos) : '');
      setPlainText(nextPositionText, nextPos ? positionText(nextPos) : '');
      hint = shiftHint(currentPos ?? previousPos, nextPos);
    },

    showCountdown(wait) {
      if (wait === null) {
        writeShift(hint);
        return;
      }
      const fixed = wait.toFixed(1);
      writeShift(pickText([`Za ${fixed.replace('.', ',')} s`, `In ${fixed} s`]));
    },
  };
}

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

const restText: readonly [string, string] = ['Pauza', 'Rest'];

/** Which way the hand moves from `from` to `to`; empty when it stays. */
export function shiftHint(from: Position | null, to: Position | null): string {
  const d = from && to ? to.anchor - from.anchor : 0;
  if (d > 0) return pickText(['Dłoń w stronę korpusu', 'Shift toward the body']);
  if (d < 0) return pickText(['Dłoń w stronę główki', 'Shift toward the headstock']);
  return '';
}

const languageMarks: readonly [string, string] = ['pl', 'en'];

/** Keeps at most this many texts of each kind; past it the cache starts again (a song uses far fewer). */
const mostTexts = 512;

/**
 * The cards' texts, each made once per note, place or tenth of a second and language: a looped
 * song shows the same few again and again, several times a second, and a new string each time is
 * garbage the engine collects only after minutes.
 */
function cardTexts() {
  const texts = new Map<number, string>();
  const remembered = (key: number, make: () => string): string => {
    let text = texts.get(key);
    if (text === undefined) {
      if (texts.size >= mostTexts) texts.clear();
      text = make();
      texts.set(key, text);
    }
    return text;
  };
  // Keys by kind: note names by pitch alone; places and countdowns per language.
  const language = () => (pickText(languageMarks) === 'en' ? 1 : 0);
  return {
    note: (midi: number) => remembered(midi * 4, () => noteName(midi)),
    place: (position: Position) => {
      const { string, fret, finger } = position;
      const usual = string >= 0 && string < 16 && fret >= 0 && fret < 64 && finger >= 0 && finger < 16;
      if (!usual || !Number.isInteger(string + fret + finger)) return positionText(position);
      return remembered((((string * 64 + fret) * 16 + finger) * 2 + language()) * 4 + 1, () => positionText(position));
    },
    countdown: (tenths: number) =>
      remembered((tenths * 2 + language()) * 4 + 2, () => {
        const fixed = (tenths / 10).toFixed(1);
        return pickText([`Za ${fixed.replace('.', ',')} s`, `In ${fixed} s`]);
      }),
  };
}

export function buildNoteCards(doc: Document): NoteCards {
  const currentNote = byId(doc, 'current-note');
  const currentPositionText = byId(doc, 'current-position');
  const nextNote = byId(doc, 'next-note');
  const nextPositionText = byId(doc, 'next-position');
  const shift = byId(doc, 'shift');
  let hint = '';
  let shiftText = shift.textContent ?? '';
  const texts = cardTexts();

  const writeShift = (text: string) => {
    if (text === shiftText) return;
    shiftText = text;
    setPlainText(shift, text);
  };

  return {
    showNoteCards(current, next, currentPos, nextPos, previousPos) {
      setPlainText(currentNote, current ? texts.note(current.midi) : pickText(restText));
      setPlainText(nextNote, next ? texts.note(next.midi) : '—');
      setPlainText(currentPositionText, currentPos ? texts.place(currentPos) : '');
      setPlainText(nextPositionText, nextPos ? texts.place(nextPos) : '');
      hint = shiftHint(currentPos ?? previousPos, nextPos);
    },

    showCountdown(wait) {
      if (wait === null) {
        writeShift(hint);
        return;
      }
      writeShift(texts.countdown(Math.round(wait * 10)));
    },
  };
}

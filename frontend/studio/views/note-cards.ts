// The Now and Next cards beside the neck: the note names, where to play them, and the line under
// them that hints the hand shift or counts down to the next note during a rest.

import { bassStrings, noteName, type Note, type Position } from '../../model/bass-model';
import { currentLanguage, pickText, setPlainText } from '../../text/text';
import { createNumberTexts } from '../../text/number-texts';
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

export function positionText(position: Pick<Position, 'string' | 'fret' | 'finger'>): string {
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

/** A place's string, fret and finger in one whole number; not a number for an unusual place. */
function placeKey({ string, fret, finger }: Position): number {
  const usual = string >= 0 && string < 16 && fret >= 0 && fret < 64 && finger >= 0 && finger < 16;
  return usual && Number.isInteger(string + fret + finger) ? (string * 64 + fret) * 16 + finger : Number.NaN;
}

function placeOfKey(key: number): Pick<Position, 'string' | 'fret' | 'finger'> {
  return { string: Math.floor(key / 1024), fret: Math.floor(key / 16) % 64, finger: key % 16 };
}

/**
 * The cards' texts, each made once per note, place or tenth of a second and language: a looped
 * song shows the same few again and again, several times a second, and a new string each time is
 * garbage the engine collects only after minutes.
 */
function cardTexts() {
  const noteNames = createNumberTexts(noteName, 1);
  // Made while their language is shown, so each language keeps its own.
  const placeTexts = () => createNumberTexts((key) => positionText(placeOfKey(key)), 1);
  const places = { pl: placeTexts(), en: placeTexts() };
  const countdowns = {
    pl: createNumberTexts((seconds) => `Za ${seconds.toFixed(1).replace('.', ',')} s`, 10),
    en: createNumberTexts((seconds) => `In ${seconds.toFixed(1)} s`, 10),
  };
  return {
    note: (midi: number) => noteNames.text(midi),
    place: (position: Position) => {
      const key = placeKey(position);
      return Number.isNaN(key) ? positionText(position) : places[currentLanguage()].text(key);
    },
    countdown: (seconds: number) => countdowns[currentLanguage()].text(seconds),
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
      writeShift(texts.countdown(wait));
    },
  };
}

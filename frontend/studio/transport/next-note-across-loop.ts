// Which note the look-ahead and the Next card announce, and when it sounds: inside an enabled loop
// the note after the loop's last one is the loop's first, heard after the wrap.
import { noteIndexAt, type Note } from '../../model/bass-model';
import type { Loop } from '../../model/loop';

export interface NextNote {
  /** Index into the notes; -1 when no note comes. */
  index: number;
  /** Track time at which it is heard (the wrapped time inside a loop); absent without a next note. */
  at?: number;
}

export function nextNoteAcrossLoop(notes: readonly Note[], index: number, t: number, loop: Loop | null): NextNote {
  const note = notes[index];
  const inLoop = loop !== null && loop.enabled && loop.start <= t && t < loop.end;
  if (!inLoop || (note !== undefined && note.start < loop.end)) {
    // Past the last note, outside a loop, nothing follows.
    return note === undefined ? { index: -1 } : { index, at: note.start };
  }
  const j = noteIndexAt(notes, loop.start);
  const first = notes[j];
  if (first !== undefined && first.start < loop.end) {
    return { index: j, at: loop.end + Math.max(0, first.start - loop.start) };
  }
  return { index: -1 };
}

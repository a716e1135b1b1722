// Which note the look-ahead and the Next card announce, and when it sounds: inside an enabled loop
// the note after the loop's last one is the loop's first, heard after the wrap.
import { noteIndexAt, type Note } from '../../model/bass-model';
import type { Loop } from '../../model/loop';

export interface NextNote {
  /** Index into the notes; -1 when no note comes. */
  index: number;
  /** Track time at which it is heard (the wrapped time inside a loop); null without a next note. */
  at: number | null;
}

/**
 * The next note from `index` on at time `t`, written into `into` (a new record unless given): the
 * frame loop asks on every animation frame and passes the same record each time, so that a frame
 * makes no new object for the engine to collect.
 */
export function nextNoteAcrossLoop(
  notes: readonly Note[],
  index: number,
  t: number,
  loop: Loop | null,
  into: NextNote = { index: -1, at: null },
): NextNote {
  const note = notes[index];
  const inLoop = loop !== null && loop.enabled && loop.start <= t && t < loop.end;
  if (!inLoop || (note !== undefined && note.start < loop.end)) {
    // Past the last note, outside a loop, nothing follows.
    return note === undefined ? answer(into, -1, null) : answer(into, index, note.start);
  }
  const j = noteIndexAt(notes, loop.start);
  const first = notes[j];
  if (first !== undefined && first.start < loop.end) {
    return answer(into, j, loop.end + Math.max(0, first.start - loop.start));
  }
  return answer(into, -1, null);
}

function answer(into: NextNote, index: number, at: number | null): NextNote {
  into.index = index;
  into.at = at;
  return into;
}

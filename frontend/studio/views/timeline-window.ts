// Window rules of the timeline: which part of the track is shown and which notes get a box.

import { noteIndexAt, type Note } from '../../model/bass-model';

export interface TimelineWindow {
  page: number;
  span: number;
  duration: number;
}

export const maxNoteBoxes = 200;

export function clampPage(view: TimelineWindow, x: number): number {
  return Math.min(Math.max(0, view.duration - view.span), Math.max(0, x));
}

function endsAtTrackEnd(view: TimelineWindow): boolean {
  return view.page + view.span >= view.duration;
}

export function isOutOfView(view: TimelineWindow, t: number): boolean {
  return t < view.page || (t >= view.page + view.span && !endsAtTrackEnd(view));
}

/** The whole page that holds t, aligned to multiples of the span. */
export function followPage(view: TimelineWindow, t: number): number {
  return clampPage(view, Math.floor(t / view.span) * view.span);
}

/** Time under a pointer at a fraction of the width; a click at the right edge never lands on the next page. */
export function timeAtFraction(view: TimelineWindow, fraction: number): number {
  const f = Number.isFinite(fraction) ? Math.min(1, Math.max(0, fraction)) : 0;
  const limit = endsAtTrackEnd(view) ? view.duration : view.page + view.span - 0.001;
  return Math.min(limit, view.page + view.span * f);
}

export interface NoteBoxes {
  /** Indices of the notes that get a box, ascending. */
  boxed: number[];
  lowest: number;
  highest: number;
}

/** Thins a dense window to about 200 boxes, always keeping the current and the selected note. */
export function noteBoxes(notes: readonly Note[], from: number, to: number, current: number, selected: number): NoteBoxes {
  const first = noteIndexAt(notes, from);
  const atEnd = noteIndexAt(notes, to);
  const last = Math.min(atEnd, notes.length - 1);
  const stride = Math.max(1, Math.ceil((atEnd - first) / maxNoteBoxes));
  const boxed: number[] = [];
  let lowest = Infinity;
  let highest = -Infinity;
  for (let i = first; i <= last; i += 1) {
    const note = notes[i];
    if (note.start >= to) break;
    lowest = Math.min(lowest, note.midi);
    highest = Math.max(highest, note.midi);
    if ((i - first) % stride === 0 || i === current || i === selected) boxed.push(i);
  }
  if (lowest === Infinity) return { boxed, lowest: 28, highest: 28 };
  return { boxed, lowest, highest };
}

// What the parts of the timeline share: the notes, the window of the track they show, the last frame
// and the handlers the controller installs. One object, created by the timeline and handed to each
// part, so every part reads and moves the same window.

import type { Note } from '../../model/bass-model';
import type { TimelineWindow } from './timeline-window';

export type NoteLabel = (index: number) => string;

/** The arguments of the last `updateTimeline`. */
export interface TimelineFrame {
  t: number;
  current: number;
  selected: number;
}

export interface TimelineState {
  notes: readonly Note[];
  /** Track length in seconds; 0 until a track is shown. */
  duration: number;
  label: NoteLabel | null;
  /** Window start in seconds. */
  page: number;
  /** Window length in seconds. */
  span: number;
  /** Page-clock time (ms) before which the window does not follow the playhead. */
  followHold: number;
  /** A mouse scrub is in progress. */
  scrubbing: boolean;
  last: TimelineFrame;
}

/** What the controller hears from the timeline; each does nothing until it is installed. */
export interface TimelineHandlers {
  seek: (time: number) => void;
  setStartMark: (time: number) => void;
  scrubBegin: (time: number) => void;
  scrubEnd: () => void;
  /** While set, presses feed the beat grid being set instead of seeking. */
  gridTap: ((time: number) => void) | null;
}

export const defaultSpan = 8;
export const minSpan = 0.25;

export function createTimelineState(): TimelineState {
  return {
    notes: [],
    duration: 0,
    label: null,
    page: 0,
    span: defaultSpan,
    followHold: 0,
    scrubbing: false,
    last: { t: 0, current: -1, selected: -1 },
  };
}

export function createTimelineHandlers(): TimelineHandlers {
  return { seek: () => {}, setStartMark: () => {}, scrubBegin: () => {}, scrubEnd: () => {}, gridTap: null };
}

/** The window the state shows, for the window rules. */
export function windowOf(state: TimelineState): TimelineWindow {
  return { page: state.page, span: state.span, duration: state.duration };
}

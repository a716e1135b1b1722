// Where a pointer is on a timeline surface: its fraction of the width and the time under it.

import { timeAtFraction } from './timeline-window';
import { windowOf, type TimelineState } from './timeline-state';

/** Fraction of an element's inner width under a client x (0 for an element without width). */
export function pointerFraction(element: HTMLElement, clientX: number): number {
  const width = element.clientWidth;
  if (!(width > 0)) return 0;
  const left = element.getBoundingClientRect().left + element.clientLeft;
  return Math.min(1, Math.max(0, (clientX - left) / width));
}

/** The time under a client x on a surface that spans the state's window. */
export function timeUnder(state: TimelineState, element: HTMLElement, clientX: number): number {
  return timeAtFraction(windowOf(state), pointerFraction(element, clientX));
}

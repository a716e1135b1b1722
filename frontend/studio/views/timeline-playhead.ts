// The playhead over the timeline's lanes: shown while the time is in the window, and written only when
// it shows or moves by a hundredth of the window's width (a fifth of a pixel on the widest lane). Its
// moves are texts made once per place, so a playing loop makes no new string on every frame.

import { createNumberTexts } from '../../text/number-texts';
import type { TimelineState } from './timeline-state';

export interface Playhead {
  show(t: number): void;
}

export function createPlayhead(element: HTMLElement, state: TimelineState): Playhead {
  let shownInWindow: boolean | null = null;
  let shownMove = '';
  const moves = createNumberTexts((share) => `translateX(${share}cqw)`, 100);
  return {
    show(t) {
      const { page, span } = state;
      const inWindow = t >= page && t <= page + span;
      if (inWindow !== shownInWindow) {
        shownInWindow = inWindow;
        element.hidden = !inWindow;
      }
      // Moved by a transform in the overlay's width units (timeline.css): a move by its left edge needs
      // layout outside the board, and the engine then lays the whole studio out again in every frame in
      // which the board changes too.
      const move = moves.text(((t - page) / span) * 100);
      if (inWindow && move !== shownMove) {
        shownMove = move;
        element.style.setProperty('transform', move);
      }
    },
  };
}

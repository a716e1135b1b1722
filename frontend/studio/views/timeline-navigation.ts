// Moving the timeline's window: following the playhead page by page, zooming, scrolling, bringing a
// range into view and placing the window for new notes. Moves made by the user hold the follow for a
// while and redraw at the next animation frame.

import { clampPage, followPage, isOutOfView } from './timeline-window';
import { defaultSpan, minSpan, windowOf, type TimelineState } from './timeline-state';

export interface NavigationOptions {
  /** Page clock in milliseconds. */
  now: () => number;
  requestFrame: (callback: () => void) => number;
  cancelFrame: (handle: number) => void;
  /** A loop handle or a drawn loop is being dragged: the window stays. */
  isLoopDragging: () => boolean;
  /** Asks for a full redraw at the next frame drawn. */
  invalidate: () => void;
  /** Draws the last frame again, without following. */
  replayLastFrame: () => void;
}

export interface Navigation {
  /** Turns to the page holding `t` when it is out of view, unless the user holds the window. */
  follow(t: number): void;
  zoomTo(span: number, fraction?: number): void;
  /** Scrolls by `pixels` of an element `width` pixels wide and holds the window there a while. */
  scrollBy(pixels: number, width: number): void;
  revealRange(start: number, end: number): void;
  releaseFollowHold(): void;
  /** Places the window for new notes: at the first note's page after a reset, else where it was. */
  placeWindow(reset: boolean): void;
  dispose(): void;
}

const followHoldMs = 850;

export function createNavigation(state: TimelineState, options: NavigationOptions): Navigation {
  let scheduled: number | null = null;

  // Redraws scheduled by zoom, scroll and reveal are coalesced to one per animation frame and replay the
  // last frame without following, so the window the user chose is kept.
  const scheduleRedraw = () => {
    options.invalidate();
    if (scheduled !== null) return;
    scheduled = options.requestFrame(() => {
      scheduled = null;
      options.replayLastFrame();
    });
  };

  return {
    // Asked on every frame while playing: the state is read as the window itself, with no record made.
    follow(t) {
      if (
        isOutOfView(state, t) &&
        !state.scrubbing &&
        !options.isLoopDragging() &&
        options.now() >= state.followHold
      ) {
        state.page = followPage(state, t);
      }
    },

    zoomTo(newSpan, fraction) {
      const { duration, page, span, last } = state;
      if (!(duration > 0)) return;
      const playheadFraction = last.t >= page && last.t <= page + span ? (last.t - page) / span : 0.5;
      const f = fraction ?? playheadFraction;
      const anchor = page + span * f;
      state.span = Math.min(duration, Math.max(minSpan, newSpan));
      state.page = clampPage(windowOf(state), anchor - state.span * f);
      state.followHold = 0;
      scheduleRedraw();
    },

    scrollBy(pixels, width) {
      state.page = clampPage(windowOf(state), state.page + (pixels * state.span) / Math.max(1, width));
      state.followHold = options.now() + followHoldMs;
      scheduleRedraw();
    },

    revealRange(start, end) {
      const { duration, page, span } = state;
      if (!(duration > 0)) return;
      if (!(start < page || end > page + span)) return;
      const length = end - start;
      if (length > span) state.span = Math.min(duration, Math.max(span, 1.15 * length));
      state.page = clampPage(windowOf(state), start - Math.max(0, 0.15 * (state.span - length)));
      scheduleRedraw();
    },

    releaseFollowHold() {
      state.followHold = 0;
    },

    placeWindow(reset) {
      if (reset) {
        state.span = Math.min(defaultSpan, state.duration) || 1;
        const first = state.notes[0];
        state.page = first ? clampPage(windowOf(state), Math.floor(first.start / state.span) * state.span) : 0;
        state.followHold = 0;
      } else {
        state.span = Math.min(state.span, state.duration) || 1;
        state.page = clampPage(windowOf(state), state.page);
      }
    },

    dispose() {
      if (scheduled !== null) options.cancelFrame(scheduled);
      scheduled = null;
    },
  };
}

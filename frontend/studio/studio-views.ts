// The studio's views, built once at start-up: fretboard, look-ahead, loop controls and timeline.
// The controller feeds them; they never read the session themselves.
import type { FretboardView } from './views/fretboard';
import type { LookAheadOverlay } from './views/look-ahead-overlay';
import { createLoopControls, type LoopControls } from './views/loop-controls';
import { createTimeline, type TimelineView } from './views/timeline';

export interface StudioViews {
  fretboard: FretboardView;
  lookAhead: LookAheadOverlay;
  loops: LoopControls;
  timeline: TimelineView;
}

/** What the views take from the page's window (the entry hands it down). */
export interface ViewHost {
  now(): number;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
  pixelRatio(): number;
  observeResize?(elements: Element[], callback: () => void): () => void;
}

/** The loop controls and timeline; the fretboard and its overlay come later in the start-up. */
export function createTimelineViews(doc: Document, host: ViewHost): Pick<StudioViews, 'loops' | 'timeline'> {
  const loops = createLoopControls(doc);
  const timeline = createTimeline(doc, {
    loops,
    now: host.now,
    requestFrame: host.requestFrame,
    cancelFrame: host.cancelFrame,
    pixelRatio: host.pixelRatio,
    ...(host.observeResize ? { observeResize: host.observeResize } : {}),
  });
  return { loops, timeline };
}

// The timeline's zoom buttons: − doubles the span, + halves it, "Fit all" shows the whole song.

import { byId } from './by-id';
import type { Listeners } from './timeline-listeners';
import type { Navigation } from './timeline-navigation';
import { minSpan, type TimelineState } from './timeline-state';

export interface ZoomButtons {
  /** Disables the buttons that cannot change the state's span. */
  showLimits(): void;
}

export function createZoomButtons(
  doc: Document,
  state: TimelineState,
  navigation: Pick<Navigation, 'zoomTo'>,
  listeners: Listeners,
): ZoomButtons {
  const zoomOut = byId<HTMLButtonElement>(doc, 'zoom-out');
  const zoomIn = byId<HTMLButtonElement>(doc, 'zoom-in');
  const zoomAll = byId<HTMLButtonElement>(doc, 'zoom-all');
  listeners.listen(zoomIn, 'click', () => navigation.zoomTo(state.span / 2));
  listeners.listen(zoomOut, 'click', () => navigation.zoomTo(state.span * 2));
  listeners.listen(zoomAll, 'click', () => navigation.zoomTo(state.duration));
  return {
    showLimits() {
      const { span, duration } = state;
      zoomIn.disabled = span <= Math.min(minSpan, duration);
      zoomOut.disabled = span >= duration;
      zoomAll.disabled = span >= duration;
    },
  };
}

// The wheel on the timeline's scale and lanes: Ctrl (or Meta) zooms round the pointer, a horizontal
// wheel scrolls the window, and a vertical one steps from note to note.

import { noteIndexAt } from '../../model/bass-model';
import type { Listeners } from './timeline-listeners';
import type { Navigation } from './timeline-navigation';
import { pointerFraction } from './timeline-pointer-position';
import type { TimelineHandlers, TimelineState } from './timeline-state';

export interface WheelOptions {
  state: TimelineState;
  handlers: Readonly<TimelineHandlers>;
  navigation: Pick<Navigation, 'zoomTo' | 'scrollBy'>;
  listeners: Listeners;
  /** The timeline takes the wheel only while the player holds a track. */
  trackLoaded: () => boolean;
}

// How far a wheel notch goes: line deltas count this many pixels.
const lineDeltaPixels = 16;
// Zoom factor per pixel of wheel (e to the power of this times the pixels), at most e per event.
const zoomPerPixel = 0.004;

export function bindWheel(surfaces: readonly HTMLElement[], options: WheelOptions): void {
  const { state, handlers, navigation } = options;

  const onWheel = (element: HTMLElement) => (event: WheelEvent) => {
    if (!(state.duration > 0) || !options.trackLoaded() || (event.deltaX === 0 && event.deltaY === 0)) return;
    event.preventDefault();
    const unit = event.deltaMode === 1 ? lineDeltaPixels : event.deltaMode === 2 ? element.clientWidth : 1;
    if (event.ctrlKey || event.metaKey) {
      const delta = event.deltaY !== 0 ? event.deltaY : event.deltaX;
      const factor = Math.exp(Math.min(1, Math.max(-1, delta * unit * zoomPerPixel)));
      navigation.zoomTo(state.span * factor, pointerFraction(element, event.clientX));
    } else if (event.deltaX !== 0 && Math.abs(event.deltaX) >= Math.abs(event.deltaY)) {
      navigation.scrollBy(event.deltaX * unit, element.clientWidth);
    } else {
      const { notes } = state;
      const u = state.last.t + 0.001;
      const i = noteIndexAt(notes, u);
      const target = event.deltaY < 0 ? i - 1 : notes[i] && notes[i].start <= u ? i + 1 : i;
      if (target >= 0 && target < notes.length) handlers.seek(notes[target].start);
    }
  };

  for (const element of surfaces) options.listeners.listen(element, 'wheel', onWheel(element), { passive: false });
}

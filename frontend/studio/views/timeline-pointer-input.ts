// Presses on the timeline's scale and lanes, routed in order: a press feeds the beat grid while one is
// being set, else may draw a loop (the loop controls), else seeks or scrubs. A mouse press starts a
// scrub at once; a touch or pen press scrubs only once it has moved. Either way the pointer is captured
// after a horizontal move of a few pixels, and the start marks of a scrub come at most once a frame.

import type { Listeners } from './timeline-listeners';
import { timeUnder } from './timeline-pointer-position';
import type { TimelineHandlers, TimelineState } from './timeline-state';

export interface PointerInputOptions {
  state: TimelineState;
  handlers: Readonly<TimelineHandlers>;
  listeners: Listeners;
  /** The timeline takes presses only while the player holds a track. */
  trackLoaded: () => boolean;
  /** Lets the loop controls take the presses that draw a loop, before any seek or scrub. */
  bindLoopDraw: (element: HTMLElement) => void;
  requestFrame: (callback: () => void) => number;
  cancelFrame: (handle: number) => void;
}

// A horizontal move this long (CSS pixels) turns a press into a scrub.
const scrubThreshold = 4;

/** A press on the scale or a lane that may become a scrub: one at a time for the whole timeline. */
interface Press {
  element: HTMLElement;
  pointerId: number;
  x: number;
  mouse: boolean;
  moved: boolean;
  lastMark: number | null;
  pendingMark: number | null;
  frame: number | null;
}

/** Captures a pointer to an element; a pointer that is no longer active cannot be, and is left as it is. */
function capturePointer(element: HTMLElement, pointerId: number): void {
  try {
    element.setPointerCapture(pointerId);
  } catch {
    // The release is followed on the document all the same.
  }
}

/** Binds the presses and clicks of `surfaces`; the listeners go with `options.listeners`. */
export function bindPointerInput(doc: Document, surfaces: readonly HTMLElement[], options: PointerInputOptions): void {
  const { state, handlers, listeners } = options;
  const { listen } = listeners;
  let press: Press | null = null;
  // The surface whose next click a scrub has already answered.
  let swallowClickOn: HTMLElement | null = null;

  const noteAt = (target: EventTarget | null): number | null => {
    const box = (target as Element | null)?.closest?.('.timeline-note') as HTMLElement | null;
    if (!box) return null;
    const note = state.notes[Number(box.dataset.note)];
    return note ? note.start : null;
  };

  const flushMark = (p: Press) => {
    p.frame = null;
    if (p.pendingMark === null || p.pendingMark === p.lastMark) return;
    p.lastMark = p.pendingMark;
    handlers.setStartMark(p.pendingMark);
  };

  const endPress = (withMark: boolean) => {
    const p = press;
    if (!p) return;
    press = null;
    if (p.frame !== null) options.cancelFrame(p.frame);
    p.frame = null;
    if (withMark && p.moved) {
      p.lastMark = null;
      flushMark(p);
    }
    if (p.mouse) {
      state.scrubbing = false;
      handlers.scrubEnd();
    }
  };

  const pressOf = (event: PointerEvent): Press | null => (press && event.pointerId === press.pointerId ? press : null);

  // Moves and the release are followed on the whole document: the pointer is captured only after
  // the first few pixels, and before that a press can drift onto another lane or off the timeline.
  listen(
    doc,
    'pointermove',
    (event: PointerEvent) => {
      const p = pressOf(event);
      if (!p) return;
      if (!p.moved) {
        if (Math.abs(event.clientX - p.x) < scrubThreshold || (p.mouse && event.buttons === 0)) return;
        p.moved = true;
        capturePointer(p.element, event.pointerId);
      }
      p.pendingMark = timeUnder(state, p.element, event.clientX);
      if (p.frame === null) p.frame = options.requestFrame(() => flushMark(p));
    },
    { capture: true },
  );
  listen(
    doc,
    'pointerup',
    (event: PointerEvent) => {
      const p = pressOf(event);
      if (!p) return;
      if (p.moved) {
        p.pendingMark = timeUnder(state, p.element, event.clientX);
        swallowClickOn = p.element;
      }
      endPress(true);
    },
    { capture: true },
  );
  listen(
    doc,
    'pointercancel',
    (event: PointerEvent) => {
      const p = pressOf(event);
      if (!p) return;
      if (p.moved) swallowClickOn = p.element;
      endPress(false);
    },
    { capture: true },
  );
  if (doc.defaultView) listen(doc.defaultView, 'blur', () => endPress(false));

  const bindSurface = (element: HTMLElement) => {
    listen(
      element,
      'pointerdown',
      (event: PointerEvent) => {
        const { gridTap } = handlers;
        if (!gridTap || !options.trackLoaded() || !event.isPrimary || event.button !== 0) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        gridTap(timeUnder(state, element, event.clientX));
      },
      { capture: true },
    );
    options.bindLoopDraw(element);

    listen(element, 'pointerdown', (event: PointerEvent) => {
      swallowClickOn = null;
      // A new press of the held pointer means its release never reached the page (the button was
      // let go outside the window, say): that scrub is over.
      if (pressOf(event)) endPress(false);
      if (press || !options.trackLoaded() || handlers.gridTap || !event.isPrimary || event.button !== 0) return;
      const mouse = event.pointerType === 'mouse';
      press = { element, pointerId: event.pointerId, x: event.clientX, mouse, moved: false, lastMark: null, pendingMark: null, frame: null };
      if (mouse) {
        state.scrubbing = true;
        handlers.scrubBegin(noteAt(event.target) ?? timeUnder(state, element, event.clientX));
      }
    });
    listen(element, 'click', (event: MouseEvent) => {
      if (handlers.gridTap) {
        event.preventDefault();
        event.stopImmediatePropagation();
        return;
      }
      if (swallowClickOn === element) {
        swallowClickOn = null;
        return;
      }
      if (!options.trackLoaded()) return;
      const start = noteAt(event.target);
      handlers.setStartMark(start ?? timeUnder(state, element, event.clientX));
    });
  };

  for (const surface of surfaces) bindSurface(surface);
}

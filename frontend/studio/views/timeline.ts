// The timeline panel: a movable window of the track with the ruler, the waveform with its bass band,
// the notes lane, the take lane, beat lines, the loop region and the playhead, and below it the
// whole-song overview. It follows the playhead page by page and turns presses into seeks and scrubs.

import './timeline.css';
import { beatLines, type BeatGrid } from '../../model/beat-grid';
import { noteIndexAt, noteName, type Note } from '../../model/bass-model';
import { scaleLabel } from './format-clock';
import type { LoopControls } from './loop-controls';
import { addTakeTo, emptyTakes, loopWrapped, takeResult, type Take, type TakeList } from './take-lane';
import { clampPage, followPage, isOutOfView, noteBoxes, timeAtFraction, type TimelineWindow } from './timeline-window';
import { setPlainText } from '../../text/text';
import { createSliderPosition } from './slider-position';
import { waveformBars } from './waveform-bars';
import { byId } from './by-id';

export interface TimelineOptions {
  /** The loop controls draw into the same lanes from the window this view reports. */
  loops: Pick<LoopControls, 'getLoop' | 'setLoopView' | 'isLoopDragging' | 'bindLoopDraw'>;
  /** Page clock in milliseconds (performance.now). */
  now: () => number;
  requestFrame: (callback: () => void) => number;
  cancelFrame: (handle: number) => void;
  /** The device pixel ratio, asked at every canvas redraw. */
  pixelRatio: () => number;
  /** Calls back when any of the elements changes size; returns the function that stops watching. */
  observeResize?: (elements: Element[], callback: () => void) => () => void;
}

export type NoteLabel = (index: number) => string;

export interface TimelineView {
  setTimelineNotes(notes: readonly Note[], duration: number, label: NoteLabel | null, reset: boolean): void;
  updateTimeline(t: number, current: number, selected: number, follow?: boolean): void;
  setWaveform(peaks: ArrayLike<number> | null, waveformDuration?: number, bassPeaks?: ArrayLike<number> | null): void;
  addTake(take: Take): void;
  clearTakes(): void;
  setTimelineGrid(grid: BeatGrid | null, draftTaps?: readonly number[]): void;
  setGridTapHandler(handler: ((time: number) => void) | null): void;
  setTimelineHandlers(
    seek: (time: number) => void,
    setStartMark: (time: number) => void,
    scrubBegin: (time: number) => void,
    scrubEnd: () => void,
  ): void;
  revealRange(start: number, end: number): void;
  releaseFollowHold(): void;
  zoomTo(span: number, fraction?: number): void;
  dispose(): void;
}

const defaultSpan = 8;
const minSpan = 0.25;
const followHoldMs = 850;
const maxTakeSpans = 160;
const overviewSlots = 128;
// A horizontal move this long (CSS pixels) turns a press into a scrub.
const scrubThreshold = 4;

const colours = {
  main: { contrast: '#6f7e91', muted: '#9b7256', plain: '#d4a278', bassContrast: '#ffe081', bass: '#ef8552' },
  overview: { contrast: '#535f70', muted: '#734b36', plain: '#a26848', bassContrast: '#ffe081', bass: '#d97244' },
};

/** A note box's texts in the order of `boxTextSlots`. */
type BoxTexts = readonly string[];

/**
 * Where each of a note box's texts goes: an attribute, a style property or its label's text. The place
 * is written to the box's own `left`, `width` and `top`, not to custom properties the stylesheet reads:
 * the engine keeps memory for every custom-property write until the page goes, and a looped song
 * redraws hundreds of boxes on every page turn.
 */
const boxTextSlots: readonly (readonly ['attribute' | 'property' | 'text', string])[] = [
  ['attribute', 'data-note'],
  ['attribute', 'aria-label'],
  ['attribute', 'title'],
  ['text', ''],
  ['property', 'left'],
  ['property', 'width'],
  ['property', 'top'],
];

function bySelector<T extends HTMLElement>(doc: Document, selector: string): T {
  const el = doc.querySelector(selector);
  if (!el) throw new Error(`The page has no ${selector}`);
  return el as T;
}

/** Captures a pointer to an element; a pointer that is no longer active cannot be, and is left as it is. */
function capturePointer(element: HTMLElement, pointerId: number): void {
  try {
    element.setPointerCapture(pointerId);
  } catch {
    // The release is followed on the document all the same.
  }
}

/** Fraction of an element's inner width under a client x (0 for an element without width). */
function pointerFraction(element: HTMLElement, clientX: number): number {
  const width = element.clientWidth;
  if (!(width > 0)) return 0;
  const left = element.getBoundingClientRect().left + element.clientLeft;
  return Math.min(1, Math.max(0, (clientX - left) / width));
}

export function createTimeline(doc: Document, options: TimelineOptions): TimelineView {
  const { loops } = options;
  const scale = byId(doc, 'timeline-scale');
  const lanes = [
    bySelector(doc, '.waveform-track'),
    bySelector(doc, '.timeline-track'),
    bySelector(doc, '.take-track'),
  ];
  const waveform = byId<HTMLCanvasElement>(doc, 'waveform');
  const waveformEmpty = byId(doc, 'waveform-empty');
  const notesLane = byId(doc, 'timeline-notes');
  const takeMessage = byId(doc, 'take-message');
  const takeNotes = byId(doc, 'take-notes');
  const beatGrid = byId(doc, 'beat-grid');
  const playhead = byId(doc, 'playhead');
  const overviewWaveform = byId<HTMLCanvasElement>(doc, 'overview-waveform');
  const overviewNotes = byId(doc, 'overview-notes');
  const overviewWindow = byId(doc, 'overview-window');
  const overviewSeek = byId<HTMLInputElement>(doc, 'overview-seek');
  const zoomOut = byId<HTMLButtonElement>(doc, 'zoom-out');
  const zoomIn = byId<HTMLButtonElement>(doc, 'zoom-in');
  const zoomAll = byId<HTMLButtonElement>(doc, 'zoom-all');
  const studio = doc.getElementById('studio');
  const overviewPosition = createSliderPosition(overviewSeek);

  const labels: HTMLElement[] = [...scale.querySelectorAll<HTMLElement>(':scope > .scale-label')];
  while (labels.length < 5) {
    const label = doc.createElement('span');
    label.className = 'scale-label';
    scale.append(label);
    labels.push(label);
  }

  let notes: readonly Note[] = [];
  let duration = 0;
  let label: NoteLabel | null = null;
  let page = 0;
  let span = defaultSpan;
  let drawnPage = -1;
  let drawnSpan = 0;
  let fullRedraw = true;
  // New notes in the same window redraw only the notes lane: the waveform, grid and takes stay.
  let notesChanged = false;
  let drawnTicks: Uint8Array | null = null;
  let followHold = 0;
  let scrubbing = false;
  let last = { t: 0, current: -1, selected: -1 };
  let shownCurrent = -1;
  let boxes = new Map<number, HTMLElement>();
  let peaks: ArrayLike<number> | null = null;
  let bassPeaks: ArrayLike<number> | null = null;
  let waveformDuration = 0;
  let takes: TakeList = emptyTakes();
  let lastFrameTime = 0;
  let grid: BeatGrid | null = null;
  let draftTaps: readonly number[] = [];
  let gridTap: ((time: number) => void) | null = null;
  let seek: (time: number) => void = () => {};
  let setStartMark: (time: number) => void = () => {};
  let scrubBegin: (time: number) => void = () => {};
  let scrubEnd: () => void = () => {};
  let scheduled: number | null = null;
  let playheadShown: boolean | null = null;
  let playheadMove = '';
  const cleanups: (() => void)[] = [];

  const view = (): TimelineWindow => ({ page, span, duration });
  const keepLoopNotes = () => !!studio?.hasAttribute('data-keep-loop-notes');
  const highContrast = () => doc.documentElement.hasAttribute('data-high-contrast');
  const timeUnder = (element: HTMLElement, clientX: number) => timeAtFraction(view(), pointerFraction(element, clientX));

  // --- waveform canvases -------------------------------------------------------------------------

  // A waveform canvas is not rendered (timeline.css) and fills its lane: the lane has its size and
  // is what a resize changes.
  const laneOf = (canvas: HTMLCanvasElement): Element => canvas.parentElement ?? canvas;

  const drawBars = (canvas: HTMLCanvasElement, palette: (typeof colours)['main'], from: number, length: number) => {
    const ratio = Math.min(2, options.pixelRatio() || 1);
    const box = laneOf(canvas);
    const displayWidth = box.clientWidth;
    const displayHeight = box.clientHeight;
    canvas.width = Math.round(displayWidth * ratio);
    canvas.height = Math.round(displayHeight * ratio);
    if (!peaks || !(waveformDuration > 0) || canvas.width === 0 || canvas.height === 0) return false;
    const context = canvas.getContext('2d');
    if (!context) return false;
    const common = {
      waveformDuration,
      rangeStart: from,
      rangeLength: length,
      displayWidth,
      pixelWidth: canvas.width,
      pixelHeight: canvas.height,
      pixelRatio: ratio,
    };
    const contrast = highContrast();
    context.fillStyle = contrast ? palette.contrast : bassPeaks ? palette.muted : palette.plain;
    for (const bar of waveformBars({ ...common, peaks })) context.fillRect(bar.x, bar.y, bar.width, bar.height);
    if (!bassPeaks) return true;
    context.fillStyle = contrast ? palette.bassContrast : palette.bass;
    for (const bar of waveformBars({ ...common, peaks: bassPeaks, minPeak: 0.012 })) {
      context.fillRect(bar.x, bar.y, bar.width, bar.height);
    }
    return true;
  };

  // The bars are drawn into the canvas and shown as its lane's background image: a canvas on screen
  // is a layer of its own for the engine, and every layer is composited again on each frame in which
  // anything changes (the playhead, a marker), which cost more than all the views' painting. A hidden
  // canvas is still such a layer: only one that is not rendered at all is not.
  const showCanvas = (canvas: HTMLCanvasElement, drawn: boolean) => {
    let image = 'none';
    try {
      if (drawn) image = `url("${canvas.toDataURL('image/png')}")`;
    } catch {
      // An engine without image export shows no waveform, as without a 2D context.
    }
    canvas.parentElement?.style.setProperty('background-image', image);
  };

  const drawCanvas = (canvas: HTMLCanvasElement, palette: (typeof colours)['main'], from: number, length: number) => {
    const drawn = drawBars(canvas, palette, from, length);
    showCanvas(canvas, drawn);
  };

  const drawMainWaveform = () => drawCanvas(waveform, colours.main, Math.max(0, page), span);
  const drawOverviewWaveform = () => drawCanvas(overviewWaveform, colours.overview, 0, waveformDuration);
  const drawWaveforms = () => {
    drawMainWaveform();
    drawOverviewWaveform();
  };

  // --- lanes ---------------------------------------------------------------------------------------

  const drawBeatLines = () => {
    const a = page;
    const b = page + span;
    const fragment = doc.createDocumentFragment();
    if (grid && duration > 0) {
      for (const line of beatLines(grid, a, b)) {
        const mark = doc.createElement('i');
        mark.className = line.barStart ? 'beat-line is-bar' : 'beat-line';
        mark.style.setProperty('left', `${((line.time - a) / span) * 100}%`);
        if (line.barStart) {
          const bar = doc.createElement('span');
          setPlainText(bar, String(Math.floor(line.index / 4) + 1));
          mark.append(bar);
        }
        fragment.append(mark);
      }
    }
    draftTaps.forEach((tap, k) => {
      if (tap < a || tap > b) return;
      const mark = doc.createElement('i');
      mark.className = 'beat-line is-draft';
      mark.style.setProperty('left', `${((tap - a) / span) * 100}%`);
      const ordinal = doc.createElement('span');
      setPlainText(ordinal, String(k + 1));
      mark.append(ordinal);
      fragment.append(mark);
    });
    beatGrid.replaceChildren(fragment);
  };

  const drawTakes = () => {
    const shown = takes.takes.filter((take) => (take.time as number) >= page && (take.time as number) < page + span);
    const fragment = doc.createDocumentFragment();
    for (const take of shown.slice(-maxTakeSpans)) {
      const mark = doc.createElement('span');
      mark.className = 'take-note';
      mark.dataset.result = takeResult(take);
      const name = noteName(take.midi);
      setPlainText(mark, name);
      mark.title = `${name} · ${Math.round(take.cents)} ct`;
      mark.style.setProperty('left', `${(((take.time as number) - page) / span) * 100}%`);
      fragment.append(mark);
    }
    takeNotes.replaceChildren(fragment);
    takeMessage.hidden = shown.length > 0;
  };

  const drawScale = () => {
    labels.forEach((el, k) => setPlainText(el, scaleLabel(page + (k * span) / 4, span)));
  };

  const newBox = () => {
    const box = doc.createElement('button');
    box.type = 'button';
    box.className = 'timeline-note';
    box.append(doc.createElement('span'));
    return box;
  };

  // What each box was last given here: the texts, attributes and place only this view writes.
  const shownBoxes = new WeakMap<HTMLElement, BoxTexts>();

  // Writes only what differs: after a note edit most boxes keep their note, and an unchanged box
  // costs no style or layout work. What this view wrote is compared with what it keeps, not read
  // back from the box: a read of an attribute or an inline style is a call into the engine, and a
  // redraw after a save makes hundreds. The pressed state and the current mark are written by
  // others too (the note editor, the frame's current note), so they are compared on the box.
  const writeBox = (box: HTMLElement, index: number, a: number, b: number, lowest: number, range: number) => {
    const note = notes[index];
    const name = noteName(note.midi);
    const left = Math.max(a, note.start);
    const next: BoxTexts = [
      String(index),
      `${name}, start ${note.start.toFixed(3)} s`,
      label ? `${name} · ${label(index)}` : name,
      name,
      `${((left - a) / span) * 100}%`,
      `${((Math.min(b, note.end) - left) / span) * 100}%`,
      // Kept whole inside a low lane: the highest and lowest pitches touch its edges.
      `clamp(7px, ${(0.86 - ((note.midi - lowest) / range) * 0.72) * 100}%, calc(100% - 7px))`,
    ];
    const shown = shownBoxes.get(box);
    shownBoxes.set(box, next);
    boxTextSlots.forEach(([kind, key], k) => {
      const value = next[k]!;
      if (shown?.[k] === value) return;
      if (kind === 'attribute') box.setAttribute(key, value);
      else if (kind === 'property') box.style.setProperty(key, value);
      else setPlainText(box.firstElementChild!, value);
    });
    const pressed = String(index === last.selected);
    if (box.getAttribute('aria-pressed') !== pressed) box.setAttribute('aria-pressed', pressed);
    const current = index === last.current;
    if (box.classList.contains('current') !== current) box.classList.toggle('current', current);
  };

  const drawNotes = () => {
    const a = page;
    const b = page + span;
    const { boxed, lowest, highest } = noteBoxes(notes, a, b, last.current, last.selected);
    const range = Math.max(1, highest - lowest);
    const previous = boxes;
    boxes = new Map();
    const ordered: HTMLElement[] = [];
    for (const index of boxed) {
      const box = previous.get(index) ?? newBox();
      previous.delete(index);
      writeBox(box, index, a, b, lowest, range);
      boxes.set(index, box);
      ordered.push(box);
    }
    const children = notesLane.children;
    if (ordered.length !== children.length || ordered.some((box, k) => children[k] !== box)) notesLane.replaceChildren(...ordered);
    shownCurrent = last.current;
    notesChanged = false;
  };

  const redraw = () => {
    drawScale();
    drawNotes();
    if (duration > 0) {
      overviewWindow.style.setProperty('left', `${(page / duration) * 100}%`);
      overviewWindow.style.setProperty('width', `${(span / duration) * 100}%`);
    }
    zoomIn.disabled = span <= Math.min(minSpan, duration);
    zoomOut.disabled = span >= duration;
    zoomAll.disabled = span >= duration;
    drawnPage = page;
    drawnSpan = span;
    fullRedraw = false;
    loops.setLoopView(page, span, duration);
    drawMainWaveform();
    drawBeatLines();
    drawTakes();
  };

  const inWindow = (index: number) => {
    const note = notes[index];
    return !!note && note.start < page + span && note.end > page;
  };

  const updateTimeline = (t: number, current: number, selected: number, follow = false) => {
    const loop = loops.getLoop();
    if (!keepLoopNotes() && takes.takes.length > 0 && loopWrapped(loop, lastFrameTime, t)) clearTakes();
    lastFrameTime = t;
    last = { t, current, selected };
    overviewPosition.show(t, duration);

    if (
      follow &&
      isOutOfView(view(), t) &&
      !scrubbing &&
      !loops.isLoopDragging() &&
      options.now() >= followHold
    ) {
      page = followPage(view(), t);
    }

    const currentChanged = current !== shownCurrent;
    if (fullRedraw || page !== drawnPage || span !== drawnSpan) {
      redraw();
    } else if (notesChanged || (currentChanged && inWindow(current) && !boxes.has(current))) {
      drawNotes();
    } else if (currentChanged) {
      boxes.get(shownCurrent)?.classList.remove('current');
      boxes.get(current)?.classList.add('current');
      shownCurrent = current;
    }

    const shown = t >= page && t <= page + span;
    if (shown !== playheadShown) {
      playheadShown = shown;
      playhead.hidden = !shown;
    }
    // Moved by a transform in the overlay's width units (timeline.css): a move by its left edge needs
    // layout outside the board, and the engine then lays the whole studio out again in every frame in
    // which the board changes too.
    const move = `translateX(${((t - page) / span) * 100}cqw)`;
    if (shown && move !== playheadMove) {
      playheadMove = move;
      playhead.style.setProperty('transform', move);
    }
  };

  // Redraws scheduled by zoom, scroll and reveal are coalesced to one per animation frame and replay the
  // last frame without following, so the window the user chose is kept.
  const scheduleRedraw = () => {
    fullRedraw = true;
    if (scheduled !== null) return;
    scheduled = options.requestFrame(() => {
      scheduled = null;
      updateTimeline(last.t, last.current, last.selected, false);
    });
  };

  const zoomTo = (newSpan: number, fraction?: number) => {
    if (!(duration > 0)) return;
    const playheadFraction = last.t >= page && last.t <= page + span ? (last.t - page) / span : 0.5;
    const f = fraction ?? playheadFraction;
    const anchor = page + span * f;
    span = Math.min(duration, Math.max(minSpan, newSpan));
    page = clampPage(view(), anchor - span * f);
    followHold = 0;
    scheduleRedraw();
  };

  const clearTakes = () => {
    takes = emptyTakes();
    drawTakes();
  };

  // --- overview ticks ------------------------------------------------------------------------------

  const drawOverviewTicks = () => {
    // Marked in a flag array: this runs over every note on each save.
    const slots = new Uint8Array(overviewSlots);
    if (duration > 0) {
      for (const note of notes) slots[Math.min(overviewSlots - 1, Math.floor((note.start / duration) * overviewSlots))] = 1;
    }
    // A note edit seldom moves a tick: the ticks are written only when their slots change.
    if (drawnTicks && slots.every((slot, k) => slot === drawnTicks![k])) return;
    drawnTicks = slots;
    const fragment = doc.createDocumentFragment();
    slots.forEach((slot, k) => {
      if (!slot) return;
      const tick = doc.createElement('i');
      tick.style.left = `${(k / overviewSlots) * 100}%`;
      fragment.append(tick);
    });
    overviewNotes.replaceChildren(fragment);
  };

  // --- input ---------------------------------------------------------------------------------------

  const listen = (
    target: EventTarget,
    type: string,
    handler: (event: never) => void,
    listenerOptions?: AddEventListenerOptions,
  ) => {
    target.addEventListener(type, handler as EventListener, listenerOptions);
    cleanups.push(() => target.removeEventListener(type, handler as EventListener, listenerOptions));
  };

  const onWheel = (element: HTMLElement) => (event: WheelEvent) => {
    if (!(duration > 0) || overviewSeek.disabled || (event.deltaX === 0 && event.deltaY === 0)) return;
    event.preventDefault();
    const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? element.clientWidth : 1;
    if (event.ctrlKey || event.metaKey) {
      const delta = event.deltaY !== 0 ? event.deltaY : event.deltaX;
      const factor = Math.exp(Math.min(1, Math.max(-1, delta * unit * 0.004)));
      zoomTo(span * factor, pointerFraction(element, event.clientX));
    } else if (event.deltaX !== 0 && Math.abs(event.deltaX) >= Math.abs(event.deltaY)) {
      const pixels = event.deltaX * unit;
      page = clampPage(view(), page + (pixels * span) / Math.max(1, element.clientWidth));
      followHold = options.now() + followHoldMs;
      scheduleRedraw();
    } else {
      const u = last.t + 0.001;
      const i = noteIndexAt(notes, u);
      const target = event.deltaY < 0 ? i - 1 : notes[i] && notes[i].start <= u ? i + 1 : i;
      if (target >= 0 && target < notes.length) seek(notes[target].start);
    }
  };

  const noteAt = (target: EventTarget | null): number | null => {
    const box = (target as Element | null)?.closest?.('.timeline-note') as HTMLElement | null;
    if (!box) return null;
    const note = notes[Number(box.dataset.note)];
    return note ? note.start : null;
  };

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

  let press: Press | null = null;
  // The surface whose next click a scrub has already answered.
  let swallowClickOn: HTMLElement | null = null;

  const flushMark = (p: Press) => {
    p.frame = null;
    if (p.pendingMark === null || p.pendingMark === p.lastMark) return;
    p.lastMark = p.pendingMark;
    setStartMark(p.pendingMark);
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
      scrubbing = false;
      scrubEnd();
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
      p.pendingMark = timeUnder(p.element, event.clientX);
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
        p.pendingMark = timeUnder(p.element, event.clientX);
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

  const bindPresses = (element: HTMLElement) => {
    listen(
      element,
      'pointerdown',
      (event: PointerEvent) => {
        if (!gridTap || overviewSeek.disabled || !event.isPrimary || event.button !== 0) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        gridTap(timeUnder(element, event.clientX));
      },
      { capture: true },
    );
    loops.bindLoopDraw(element);

    listen(element, 'pointerdown', (event: PointerEvent) => {
      swallowClickOn = null;
      // A new press of the held pointer means its release never reached the page (the button was
      // let go outside the window, say): that scrub is over.
      if (pressOf(event)) endPress(false);
      if (press || overviewSeek.disabled || gridTap || !event.isPrimary || event.button !== 0) return;
      const mouse = event.pointerType === 'mouse';
      press = { element, pointerId: event.pointerId, x: event.clientX, mouse, moved: false, lastMark: null, pendingMark: null, frame: null };
      if (mouse) {
        scrubbing = true;
        scrubBegin(noteAt(event.target) ?? timeUnder(element, event.clientX));
      }
    });
    listen(element, 'click', (event: MouseEvent) => {
      if (gridTap) {
        event.preventDefault();
        event.stopImmediatePropagation();
        return;
      }
      if (swallowClickOn === element) {
        swallowClickOn = null;
        return;
      }
      if (overviewSeek.disabled) return;
      const start = noteAt(event.target);
      setStartMark(start ?? timeUnder(element, event.clientX));
    });
    listen(element, 'wheel', onWheel(element), { passive: false });
  };

  for (const surface of [scale, ...lanes]) bindPresses(surface);
  listen(zoomIn, 'click', () => zoomTo(span / 2));
  listen(zoomOut, 'click', () => zoomTo(span * 2));
  listen(zoomAll, 'click', () => zoomTo(duration));

  const contrastWatch = doc.defaultView?.MutationObserver
    ? new doc.defaultView.MutationObserver(drawWaveforms)
    : null;
  contrastWatch?.observe(doc.documentElement, { attributes: true, attributeFilter: ['data-high-contrast'] });
  if (contrastWatch) cleanups.push(() => contrastWatch.disconnect());
  if (options.observeResize) cleanups.push(options.observeResize([laneOf(waveform), laneOf(overviewWaveform)], drawWaveforms));

  waveformEmpty.hidden = false;
  takeMessage.hidden = false;

  return {
    setTimelineNotes(nextNotes, nextDuration, nextLabel, reset) {
      notes = nextNotes;
      const nextLength = Number.isFinite(nextDuration) && nextDuration > 0 ? nextDuration : 0;
      if (reset || nextLength !== duration) fullRedraw = true;
      duration = nextLength;
      label = nextLabel;
      if (reset) {
        span = Math.min(defaultSpan, duration) || 1;
        const first = notes[0];
        page = first ? clampPage(view(), Math.floor(first.start / span) * span) : 0;
        followHold = 0;
      } else {
        span = Math.min(span, duration) || 1;
        page = clampPage(view(), page);
      }
      notesChanged = true;
      if (overviewSeek.max !== String(duration)) overviewSeek.max = String(duration);
      drawOverviewTicks();
    },

    updateTimeline,

    setWaveform(nextPeaks, nextDuration = 0, nextBass = null) {
      const p = nextPeaks ?? null;
      const b = nextBass ?? null;
      if (p === peaks && b === bassPeaks && nextDuration === waveformDuration) return;
      peaks = p;
      bassPeaks = b;
      waveformDuration = nextDuration;
      waveformEmpty.hidden = !!peaks;
      waveform.toggleAttribute('data-loaded', !!peaks);
      drawWaveforms();
    },

    addTake(take) {
      const next = addTakeTo(takes, take, keepLoopNotes(), loops.getLoop());
      if (next === takes) return;
      takes = next;
      drawTakes();
    },

    clearTakes,

    setTimelineGrid(nextGrid, taps = []) {
      grid = nextGrid;
      draftTaps = [...taps];
      drawBeatLines();
    },

    setGridTapHandler(handler) {
      gridTap = handler;
    },

    setTimelineHandlers(onSeek, onStartMark, onScrubBegin, onScrubEnd) {
      seek = onSeek;
      setStartMark = onStartMark;
      scrubBegin = onScrubBegin;
      scrubEnd = onScrubEnd;
    },

    revealRange(start, end) {
      if (!(duration > 0)) return;
      if (!(start < page || end > page + span)) return;
      const length = end - start;
      if (length > span) span = Math.min(duration, Math.max(span, 1.15 * length));
      page = clampPage(view(), start - Math.max(0, 0.15 * (span - length)));
      scheduleRedraw();
    },

    releaseFollowHold() {
      followHold = 0;
    },

    zoomTo,

    dispose() {
      for (const cleanup of cleanups.splice(0)) cleanup();
      if (scheduled !== null) options.cancelFrame(scheduled);
      scheduled = null;
    },
  };
}

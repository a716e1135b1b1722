// The timeline panel: a movable window of the track with the ruler, the waveform with its bass band,
// the notes lane, the take lane, beat lines, the loop region and the playhead, and below it the
// whole-song overview. It follows the playhead page by page and turns presses into seeks and scrubs.
// This module builds the parts round one shared state: the main lanes (timeline-main-lane.ts), the
// overview (timeline-overview.ts), the window's moves (timeline-navigation.ts) and the input
// (timeline-pointer-input.ts, timeline-wheel.ts, timeline-zoom-buttons.ts).

import './timeline.css';
import type { BeatGrid } from '../../model/beat-grid';
import type { Note } from '../../model/bass-model';
import type { LoopControls } from './loop-controls';
import type { Take } from './take-lane';
import { createListeners } from './timeline-listeners';
import { createMainLane } from './timeline-main-lane';
import { createNavigation } from './timeline-navigation';
import { createOverview } from './timeline-overview';
import { bindPointerInput } from './timeline-pointer-input';
import { createTimelineHandlers, createTimelineState, type NoteLabel } from './timeline-state';
import { laneOf, type WaveformData } from './timeline-waveform-canvas';
import { bindWheel } from './timeline-wheel';
import { createZoomButtons } from './timeline-zoom-buttons';

export type { NoteLabel } from './timeline-state';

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

export function createTimeline(doc: Document, options: TimelineOptions): TimelineView {
  const { loops } = options;
  const state = createTimelineState();
  const handlers = createTimelineHandlers();
  const listeners = createListeners();
  const waveform: WaveformData = { peaks: null, bassPeaks: null, duration: 0 };
  const studio = doc.getElementById('studio');

  const overview = createOverview(doc, state, { waveform, pixelRatio: options.pixelRatio });
  const mainLane = createMainLane(doc, state, {
    waveform,
    pixelRatio: options.pixelRatio,
    getLoop: () => loops.getLoop(),
    keepLoopNotes: () => !!studio?.hasAttribute('data-keep-loop-notes'),
    windowDrawn: () => {
      overview.showWindow();
      zoomButtons.showLimits();
      loops.setLoopView(state.page, state.span, state.duration);
    },
  });

  const updateTimeline = (t: number, current: number, selected: number, follow = false) => {
    mainLane.takes.followFrame(t);
    // Filled in place: a new object on every frame would be garbage for the engine to collect.
    const last = state.last;
    last.t = t;
    last.current = current;
    last.selected = selected;
    overview.showPosition(t);
    if (follow) navigation.follow(t);
    mainLane.drawFrame();
  };

  const navigation = createNavigation(state, {
    now: options.now,
    requestFrame: options.requestFrame,
    cancelFrame: options.cancelFrame,
    isLoopDragging: () => loops.isLoopDragging(),
    invalidate: mainLane.invalidate,
    replayLastFrame: () => updateTimeline(state.last.t, state.last.current, state.last.selected, false),
  });
  const zoomButtons = createZoomButtons(doc, state, navigation, listeners);

  const trackLoaded = overview.trackLoaded;
  bindPointerInput(doc, mainLane.surfaces, {
    state,
    handlers,
    listeners,
    trackLoaded,
    bindLoopDraw: (element) => loops.bindLoopDraw(element),
    requestFrame: options.requestFrame,
    cancelFrame: options.cancelFrame,
  });
  bindWheel(mainLane.surfaces, { state, handlers, navigation, listeners, trackLoaded });

  const drawWaveforms = () => {
    mainLane.drawWaveform();
    overview.drawWaveform();
  };
  const contrastWatch = doc.defaultView?.MutationObserver
    ? new doc.defaultView.MutationObserver(drawWaveforms)
    : null;
  contrastWatch?.observe(doc.documentElement, { attributes: true, attributeFilter: ['data-high-contrast'] });
  if (contrastWatch) listeners.onDispose(() => contrastWatch.disconnect());
  if (options.observeResize) {
    listeners.onDispose(options.observeResize([laneOf(mainLane.waveformCanvas), laneOf(overview.waveformCanvas)], drawWaveforms));
  }

  return {
    setTimelineNotes(notes, duration, label, reset) {
      state.notes = notes;
      const length = Number.isFinite(duration) && duration > 0 ? duration : 0;
      if (reset || length !== state.duration) mainLane.invalidate();
      state.duration = length;
      state.label = label;
      navigation.placeWindow(reset);
      mainLane.notesChanged();
      overview.showNotes();
    },

    updateTimeline,

    setWaveform(peaks, duration = 0, bassPeaks = null) {
      const p = peaks ?? null;
      const b = bassPeaks ?? null;
      if (p === waveform.peaks && b === waveform.bassPeaks && duration === waveform.duration) return;
      waveform.peaks = p;
      waveform.bassPeaks = b;
      waveform.duration = duration;
      mainLane.showWaveform();
      drawWaveforms();
    },

    addTake: (take) => mainLane.takes.add(take),
    clearTakes: () => mainLane.takes.clear(),
    setTimelineGrid: (grid, taps = []) => mainLane.beatLines.setGrid(grid, taps),

    setGridTapHandler(handler) {
      handlers.gridTap = handler;
    },

    setTimelineHandlers(seek, setStartMark, scrubBegin, scrubEnd) {
      handlers.seek = seek;
      handlers.setStartMark = setStartMark;
      handlers.scrubBegin = scrubBegin;
      handlers.scrubEnd = scrubEnd;
    },

    revealRange: (start, end) => navigation.revealRange(start, end),
    releaseFollowHold: () => navigation.releaseFollowHold(),
    zoomTo: (span, fraction) => navigation.zoomTo(span, fraction),

    dispose() {
      listeners.dispose();
      navigation.dispose();
    },
  };
}

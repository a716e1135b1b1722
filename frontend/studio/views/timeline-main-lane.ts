// The timeline's main lanes over the window [page, page + span]: the scale, the waveform, the notes,
// the takes, the beat lines and the playhead. A frame redraws the whole window only when the page
// turned or the span changed, and otherwise touches only what changed.

import { byId } from './by-id';
import { scaleLabel } from './format-clock';
import { createBeatLines, type BeatLines } from './timeline-beat-lines';
import { createNoteLane } from './timeline-note-lane';
import { createPlayhead } from './timeline-playhead';
import type { TimelineState } from './timeline-state';
import { createTimelineTakes, type TakeRules, type TimelineTakes } from './timeline-takes';
import { drawWaveformCanvas, mainPalette, waveformLook, type WaveformData } from './timeline-waveform-canvas';
import { setPlainText } from '../../text/text';

export interface MainLaneOptions extends TakeRules {
  /** The waveform both canvases draw. */
  waveform: Readonly<WaveformData>;
  pixelRatio: () => number;
  /** Called in every full redraw, after the scale and notes: the others showing the window follow it. */
  windowDrawn: () => void;
}

export interface MainLane {
  /** The ruler and the three lanes: the surfaces that take presses and the wheel. */
  readonly surfaces: readonly HTMLElement[];
  /** `#waveform`, whose lane a resize redraws. */
  readonly waveformCanvas: HTMLCanvasElement;
  readonly beatLines: BeatLines;
  readonly takes: TimelineTakes;
  /** Draws the state's last frame: the whole window after it moved or `invalidate`, else what changed. */
  drawFrame(): void;
  /** The next frame redraws the whole window. */
  invalidate(): void;
  /** The notes changed: the next frame redraws the notes lane at least. */
  notesChanged(): void;
  /** Shows whether there is a waveform: the placeholder without peaks, `data-loaded` with them. */
  showWaveform(): void;
  drawWaveform(): void;
}

function bySelector<T extends HTMLElement>(doc: Document, selector: string): T {
  const el = doc.querySelector(selector);
  if (!el) throw new Error(`The page has no ${selector}`);
  return el as T;
}

/** The ruler's five labels, made when the markup has fewer. */
function scaleLabels(doc: Document, scale: HTMLElement): HTMLElement[] {
  const labels: HTMLElement[] = [...scale.querySelectorAll<HTMLElement>(':scope > .scale-label')];
  while (labels.length < 5) {
    const label = doc.createElement('span');
    label.className = 'scale-label';
    scale.append(label);
    labels.push(label);
  }
  return labels;
}

export function createMainLane(doc: Document, state: TimelineState, options: MainLaneOptions): MainLane {
  const scale = byId(doc, 'timeline-scale');
  const surfaces = [
    scale,
    bySelector(doc, '.waveform-track'),
    bySelector(doc, '.timeline-track'),
    bySelector(doc, '.take-track'),
  ];
  const waveformCanvas = byId<HTMLCanvasElement>(doc, 'waveform');
  const waveformEmpty = byId(doc, 'waveform-empty');
  const takeMessage = byId(doc, 'take-message');
  const takes = createTimelineTakes(doc, { message: takeMessage, notes: byId(doc, 'take-notes') }, state, options);
  const noteLane = createNoteLane(doc, byId(doc, 'timeline-notes'), state);
  const beatLines = createBeatLines(doc, byId(doc, 'beat-grid'), state);
  const playhead = createPlayhead(byId(doc, 'playhead'), state);
  const labels = scaleLabels(doc, scale);

  let drawnPage = -1;
  let drawnSpan = 0;
  let fullRedraw = true;
  // New notes in the same window redraw only the notes lane: the waveform, grid and takes stay.
  let notesChanged = false;

  const drawWaveform = () =>
    drawWaveformCanvas(
      waveformCanvas,
      options.waveform,
      waveformLook(doc, mainPalette, options.pixelRatio()),
      Math.max(0, state.page),
      state.span,
    );

  const drawNotes = () => {
    noteLane.draw();
    notesChanged = false;
  };

  const redraw = () => {
    labels.forEach((el, k) => setPlainText(el, scaleLabel(state.page + (k * state.span) / 4, state.span)));
    drawNotes();
    options.windowDrawn();
    drawnPage = state.page;
    drawnSpan = state.span;
    fullRedraw = false;
    drawWaveform();
    beatLines.draw();
    takes.draw();
  };

  const inWindow = (index: number) => {
    const note = state.notes[index];
    return !!note && note.start < state.page + state.span && note.end > state.page;
  };

  waveformEmpty.hidden = false;
  takeMessage.hidden = false;

  return {
    surfaces,
    waveformCanvas,
    beatLines,
    takes,

    drawFrame() {
      const { t, current } = state.last;
      const currentChanged = current !== noteLane.shownCurrent;
      if (fullRedraw || state.page !== drawnPage || state.span !== drawnSpan) {
        redraw();
      } else if (notesChanged || (currentChanged && inWindow(current) && !noteLane.hasBox(current))) {
        drawNotes();
      } else if (currentChanged) {
        noteLane.markCurrent(current);
      }
      playhead.show(t);
    },

    invalidate() {
      fullRedraw = true;
    },

    notesChanged() {
      notesChanged = true;
    },

    showWaveform() {
      const loaded = !!options.waveform.peaks;
      waveformEmpty.hidden = loaded;
      waveformCanvas.toggleAttribute('data-loaded', loaded);
    },

    drawWaveform,
  };
}

// The overview strip under the timeline: the whole song with its waveform, a tick per group of
// notes, the window the lanes show and the playhead's position on the seek input. The loop in it is
// drawn by the loop controls.

import { byId } from './by-id';
import { createSliderPosition } from './slider-position';
import type { TimelineState } from './timeline-state';
import { drawWaveformCanvas, overviewPalette, waveformLook, type WaveformData } from './timeline-waveform-canvas';

export interface OverviewOptions {
  waveform: Readonly<WaveformData>;
  pixelRatio: () => number;
}

export interface Overview {
  /** `#overview-waveform`, whose lane a resize redraws. */
  readonly waveformCanvas: HTMLCanvasElement;
  /**
   * Whether the player holds a track: the seek input is enabled only then, and until then the
   * timeline takes no presses or wheel.
   */
  trackLoaded(): boolean;
  /** Shows the state's notes and duration: the seek input's range and the note ticks. */
  showNotes(): void;
  /** Moves the seek input to time `t`. */
  showPosition(t: number): void;
  /** Marks the window the lanes show. */
  showWindow(): void;
  drawWaveform(): void;
}

const overviewSlots = 128;

export function createOverview(doc: Document, state: TimelineState, options: OverviewOptions): Overview {
  const waveformCanvas = byId<HTMLCanvasElement>(doc, 'overview-waveform');
  const ticks = byId(doc, 'overview-notes');
  const windowMark = byId(doc, 'overview-window');
  const seek = byId<HTMLInputElement>(doc, 'overview-seek');
  const position = createSliderPosition(seek);
  let drawnTicks: Uint8Array | null = null;

  const drawTicks = () => {
    const { notes, duration } = state;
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
    ticks.replaceChildren(fragment);
  };

  return {
    waveformCanvas,

    trackLoaded: () => !seek.disabled,

    showNotes() {
      if (seek.max !== String(state.duration)) seek.max = String(state.duration);
      drawTicks();
    },

    showPosition(t) {
      position.show(t, state.duration);
    },

    showWindow() {
      const { page, span, duration } = state;
      if (!(duration > 0)) return;
      windowMark.style.setProperty('left', `${(page / duration) * 100}%`);
      windowMark.style.setProperty('width', `${(span / duration) * 100}%`);
    },

    drawWaveform() {
      const { waveform } = options;
      drawWaveformCanvas(waveformCanvas, waveform, waveformLook(doc, overviewPalette, options.pixelRatio()), 0, waveform.duration);
    },
  };
}

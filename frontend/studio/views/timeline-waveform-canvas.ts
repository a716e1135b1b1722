// A waveform of the timeline, drawn as bars into a canvas that is not rendered and shown as its
// lane's background image. The main lane and the overview each have one.

import { waveformBars } from './waveform-bars';

export interface WaveformPalette {
  contrast: string;
  muted: string;
  plain: string;
  bassContrast: string;
  bass: string;
}

export const mainPalette: WaveformPalette = {
  contrast: '#6f7e91',
  muted: '#9b7256',
  plain: '#d4a278',
  bassContrast: '#ffe081',
  bass: '#ef8552',
};
export const overviewPalette: WaveformPalette = {
  contrast: '#535f70',
  muted: '#734b36',
  plain: '#a26848',
  bassContrast: '#ffe081',
  bass: '#d97244',
};

/** The waveform of `setWaveform`: linear peaks 0..1 spread evenly over `duration` seconds. */
export interface WaveformData {
  peaks: ArrayLike<number> | null;
  bassPeaks: ArrayLike<number> | null;
  duration: number;
}

export interface WaveformLook {
  palette: WaveformPalette;
  /** The device pixel ratio, asked at every redraw. */
  pixelRatio: number;
  highContrast: boolean;
}

/** How a canvas draws now: the palette in the document's contrast at the device's pixel ratio. */
export function waveformLook(doc: Document, palette: WaveformPalette, pixelRatio: number): WaveformLook {
  return { palette, pixelRatio, highContrast: doc.documentElement.hasAttribute('data-high-contrast') };
}

// A waveform canvas is not rendered (timeline.css) and fills its lane: the lane has its size and
// is what a resize changes.
export const laneOf = (canvas: HTMLCanvasElement): Element => canvas.parentElement ?? canvas;

/** Everything a canvas's bars depend on, as last drawn. */
interface Drawn {
  peaks: ArrayLike<number> | null;
  bassPeaks: ArrayLike<number> | null;
  duration: number;
  from: number;
  length: number;
  width: number;
  height: number;
  ratio: number;
  colours: string;
}

const drawnOf = new WeakMap<HTMLCanvasElement, Drawn>();

const sameDrawing = (a: Drawn | undefined, b: Drawn): boolean =>
  !!a && (Object.keys(b) as (keyof Drawn)[]).every((key) => a[key] === b[key]);

function drawBars(
  canvas: HTMLCanvasElement,
  data: WaveformData,
  look: WaveformLook,
  from: number,
  length: number,
  displayWidth: number,
  displayHeight: number,
  ratio: number,
): boolean {
  const { peaks, bassPeaks, duration: waveformDuration } = data;
  const { palette } = look;
  canvas.width = Math.round(displayWidth * ratio);
  canvas.height = Math.round(displayHeight * ratio);
  if (!peaks || !(waveformDuration > 0) || canvas.width === 0 || canvas.height === 0) return false;
  // Drawn in memory: the image export reads the pixels back, and from an accelerated canvas that
  // read waits for the GPU to finish the drawing and copies it over, which took longer than the
  // deflate. These few thousand rectangles draw about as fast on the CPU.
  const context = canvas.getContext('2d', { willReadFrequently: true });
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
  context.fillStyle = look.highContrast ? palette.contrast : bassPeaks ? palette.muted : palette.plain;
  for (const bar of waveformBars({ ...common, peaks })) context.fillRect(bar.x, bar.y, bar.width, bar.height);
  if (!bassPeaks) return true;
  context.fillStyle = look.highContrast ? palette.bassContrast : palette.bass;
  for (const bar of waveformBars({ ...common, peaks: bassPeaks, minPeak: 0.012 })) {
    context.fillRect(bar.x, bar.y, bar.width, bar.height);
  }
  return true;
}

// The bars are drawn into the canvas and shown as its lane's background image: a canvas on screen
// is a layer of its own for the engine, and every layer is composited again on each frame in which
// anything changes (the playhead, a marker), which cost more than all the views' painting. A hidden
// canvas is still such a layer: only one that is not rendered at all is not.
function showCanvas(canvas: HTMLCanvasElement, drawn: boolean): void {
  let image = 'none';
  try {
    if (drawn) image = `url("${canvas.toDataURL('image/png')}")`;
  } catch {
    // An engine without image export shows no waveform, as without a 2D context.
  }
  canvas.parentElement?.style.setProperty('background-image', image);
}

/**
 * Draws the seconds [from, from + length] of the waveform and shows them as the lane's image. A
 * canvas whose data, range, size and colours are those it last drew is left as it is: drawing and
 * exporting the image takes tens of milliseconds, and the lanes' resize notices, the contrast
 * watch and the notes lane's full redraws often ask again for what is shown.
 */
export function drawWaveformCanvas(
  canvas: HTMLCanvasElement,
  data: WaveformData,
  look: WaveformLook,
  from: number,
  length: number,
): void {
  const ratio = Math.min(2, look.pixelRatio || 1);
  const box = laneOf(canvas);
  const { palette } = look;
  const wanted: Drawn = {
    peaks: data.peaks,
    bassPeaks: data.bassPeaks,
    duration: data.duration,
    from,
    length,
    width: box.clientWidth,
    height: box.clientHeight,
    ratio,
    colours: look.highContrast ? `${palette.contrast} ${palette.bassContrast}` : `${palette.muted} ${palette.plain} ${palette.bass}`,
  };
  if (sameDrawing(drawnOf.get(canvas), wanted)) return;
  drawnOf.set(canvas, wanted);
  showCanvas(canvas, drawBars(canvas, data, look, from, length, wanted.width, wanted.height, ratio));
}

// The shadow under the neck, drawn once into a small image instead of a drop-shadow filter: a filter
// is blurred again over everything it covers whenever a marker, ring or spot above it repaints, while
// an image is only copied. A soft shadow loses nothing by being stretched to the board.

export type NeckAxis = 'horizontal' | 'vertical';

/** The neck's outline in board percent (headstock, then binding), as the outline drawings give it. */
const outlines: Record<NeckAxis, readonly (readonly [number, number])[]> = {
  horizontal: [
    [0.8, 21.6],
    [9, 19],
    [99, 9.8],
    [99, 90.2],
    [9, 81],
    [0.8, 78.4],
  ],
  vertical: [
    [78.4, 0.8],
    [81, 9],
    [90.2, 99],
    [9.8, 99],
    [19, 9],
    [21.6, 0.8],
  ],
};

/** A typical board in CSS pixels for each orientation, drawn at a quarter of that size. */
const boards: Record<NeckAxis, { width: number; height: number }> = {
  horizontal: { width: 960, height: 240 },
  vertical: { width: 180, height: 432 },
};
const scale = 0.25;
/** Room around the board for the blur, in CSS pixels; the style rules extend the image by as much (fretboard.css). */
const neckShadowMargin = 24;
const blurPixels = 14;
const offsetPixels = 6;

/**
 * A PNG data address of the neck's blurred shadow over the board and `neckShadowMargin` around it, or
 * null where the engine has no 2D canvas (the shadow is decoration; the neck is drawn without it).
 */
export function neckShadowImage(doc: Document, axis: NeckAxis): string | null {
  const board = boards[axis];
  const canvas = doc.createElement('canvas');
  const margin = neckShadowMargin * scale;
  canvas.width = Math.round(board.width * scale + 2 * margin);
  canvas.height = Math.round(board.height * scale + 2 * margin);
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext('2d');
  } catch {
    return null;
  }
  if (!context || typeof canvas.toDataURL !== 'function') return null;
  // The shape is drawn a canvas width to the left and only its shadow, pushed back by as much, lands
  // on the canvas: the image holds the blur alone, as the drop-shadow filter showed it.
  const shift = canvas.width;
  context.shadowColor = 'rgb(0 0 0 / 0.55)';
  context.shadowBlur = blurPixels * scale;
  context.shadowOffsetX = shift;
  context.shadowOffsetY = offsetPixels * scale;
  context.fillStyle = '#000';
  context.beginPath();
  outlines[axis].forEach(([x, y], i) => {
    const px = margin + (x / 100) * board.width * scale - shift;
    const py = margin + (y / 100) * board.height * scale;
    if (i === 0) context.moveTo(px, py);
    else context.lineTo(px, py);
  });
  context.closePath();
  context.fill();
  try {
    return canvas.toDataURL('image/png');
  } catch {
    return null;
  }
}

// The look-ahead overlay on the fretboard: up to five ghost spots for the positions coming up within a
// wall-clock window, a dashed trajectory through the next three and a box over the frets the hand covers.

import { bassStrings, type Note, type Position } from '../../model/bass-model';
import { markerPoint, type BoardPoint } from './fretboard-geometry';
import { watchBoardPlacement } from './board-placement';
import { createLayoutMemo } from './layout-memo';
import { secondsText } from './fretboard';
import { bindKnobDrag } from './knob';
import {
  collectLookAheadInto,
  createLookAheadList,
  handPath,
  handPathCode,
  type HandPath,
  maxLookAheadEntries,
  pathPoints,
  spotCloseness,
  spotOpacity,
  spotSize,
} from './look-ahead';
import { createNumberTexts } from '../../text/number-texts';
import type { Loop } from '../../model/loop';
import { createStyleWriter } from './style-writer';
import { setPlainText } from '../../text/text';
import { byId } from './by-id';

export const forecastKey = 'vel-kor-forecast';
export const forecastSecondsKey = 'vel-kor-forecast-seconds';
const minWindow = 0.5;
const maxWindow = 2;
const secondsPerPixel = 0.02;
const svgNamespace = 'http://www.w3.org/2000/svg';

export interface LookAheadOverlay {
  /** Wires the toggle and the window knob once; `onChange` is the controller's frame update. */
  bindLookAhead(onChange: () => void): void;
  renderLookAhead(
    notes: readonly Note[],
    positions: readonly (Position | undefined)[],
    t: number,
    rate: number,
    current: Position | null,
    loop: Loop | null,
  ): void;
  dispose(): void;
}

interface Drawing {
  axis: 'horizontal' | 'vertical';
  box: SVGRectElement;
  path: SVGPolylineElement;
}

/** The attribute texts of one hand path: each drawing's points, then its box's attributes as name/text pairs. */
type PathTexts = readonly (readonly [points: string, box: readonly (readonly [string, string])[]])[];

/** A spot's place on the board and the texts that put it there. */
interface SpotPlace {
  point: BoardPoint;
  string: string;
  fret: string;
  offset: string;
}

/** Keeps at most this many hand paths' texts; past it the cache starts again (a loop shows far fewer). */
const mostPaths = 512;

/**
 * Creates the overlay layer inside `#fretboard` (built before): above the strings, below the aura and
 * the note markers. `storage` is the page's local storage, or null where there is none.
 */
export function createLookAheadOverlay(doc: Document, storage: Storage | null): LookAheadOverlay {
  const board = byId(doc, 'fretboard');
  const toggle = byId<HTMLInputElement>(doc, 'forecast-toggle');
  const windowInput = byId<HTMLInputElement>(doc, 'forecast-window');
  const output = byId(doc, 'forecast-seconds');
  const knob = windowInput.parentElement as HTMLElement;

  const layer = doc.createElement('div');
  layer.className = 'forecast-layer';
  layer.setAttribute('aria-hidden', 'true');
  const drawings: Drawing[] = (['horizontal', 'vertical'] as const).map((axis) => {
    const drawing = doc.createElementNS(svgNamespace, 'svg');
    drawing.setAttribute('class', 'forecast-trajectory');
    drawing.setAttribute('data-axis', axis);
    drawing.setAttribute('viewBox', '0 0 100 100');
    drawing.setAttribute('preserveAspectRatio', 'none');
    const box = doc.createElementNS(svgNamespace, 'rect');
    const path = doc.createElementNS(svgNamespace, 'polyline');
    drawing.append(box, path);
    layer.append(drawing);
    return { axis, box, path };
  });
  const spots = Array.from({ length: maxLookAheadEntries }, () => {
    const spot = doc.createElement('span');
    spot.className = 'place forecast-spot';
    spot.hidden = true;
    layer.append(spot);
    return spot;
  });
  board.insertBefore(layer, board.querySelector('.note-aura'));

  const write = createStyleWriter();
  // Each spot's canonical point, to place it again when the layout turns or mirrors the neck.
  const placement = watchBoardPlacement(board);
  const placed = new Map<HTMLElement, BoardPoint>();
  // The texts of each position's spot and of each hand path, made the first time they show: a loop
  // shows the same few again and again, and new texts on every note were garbage the engine kept
  // for minutes.
  const spotPlaces = createLayoutMemo(({ string, fret }: Position): SpotPlace => {
    const point = markerPoint(string, fret);
    return {
      point,
      string: bassStrings[string]?.name ?? String(string),
      fret: String(fret),
      offset: placement.offsetPosition(point.x, point.y),
    };
  });
  const pathTexts = new Map<number, PathTexts>();
  placement.onChange(() => {
    spotPlaces.clear();
    for (const [spot, point] of placed) write.style(spot, 'offset-position', placement.offsetPosition(point.x, point.y));
  });
  /** Whether the path's positions (the current one and the next three spots) differ from the last drawn. */
  const pathMoved = (current: Position | null): boolean => {
    let moved = false;
    for (let k = 0; k < pathFrom.length; k += 1) {
      const position = k === 0 ? current : k - 1 < list.count ? list.entries[k - 1]!.position : null;
      if (pathFrom[k] !== position) moved = true;
      pathFrom[k] = position;
    }
    return moved;
  };
  let pathKey: string | number | null = null;
  // This frame's entries, and what the spots and the path show: written again only when it changes.
  const list = createLookAheadList();
  const shownPositions: (Position | null)[] = spots.map(() => null);
  const pathFrom: (Position | null)[] = [null, null, null, null];
  const opacityTexts = createNumberTexts(String);
  const scaleTexts = createNumberTexts((value) => `scale(${value})`);
  let bound = false;
  let onChange: () => void = () => {};

  const windowSeconds = () => {
    const v = Number(windowInput.value);
    return Number.isFinite(v) ? v : 0.9;
  };

  // The window as last shown, for the frames: the range input makes its value text anew at each read.
  let shownWindow = windowSeconds();

  const drawingTexts = (path: HandPath): PathTexts =>
    drawings.map(({ axis }) => {
      const attributes: Record<string, number> =
        axis === 'horizontal'
          ? { x: path.boxStart, y: 16, width: path.boxLength, height: 68, rx: 0.9, ry: 2.4 }
          : { x: 14, y: path.boxStart, width: path.hasBox ? 72 : 0, height: path.boxLength, rx: 2.4, ry: 0.9 };
      return [pathPoints(path.points, axis), Object.entries(attributes).map(([name, value]) => [name, String(value)] as const)] as const;
    });

  // The path changes with every note while the hand box mostly stays: an attribute written again
  // unchanged still has the engine repaint the box across the board.
  const drawPath = (texts: PathTexts) => {
    for (let d = 0; d < drawings.length; d += 1) {
      const drawing = drawings[d]!;
      const shown = texts[d]!;
      write.attribute(drawing.path, 'points', shown[0]);
      const boxAttributes = shown[1];
      for (let a = 0; a < boxAttributes.length; a += 1) write.attribute(drawing.box, boxAttributes[a]![0], boxAttributes[a]![1]);
    }
  };

  const renderControls = () => {
    const v = windowSeconds();
    shownWindow = v;
    const text = secondsText(v);
    setPlainText(output, text);
    windowInput.setAttribute('aria-valuetext', text);
    knob.style.setProperty('--turn', `${-140 + ((v - minWindow) / (maxWindow - minWindow)) * 280}deg`);
    windowInput.disabled = !toggle.checked;
    layer.hidden = !toggle.checked;
  };

  const store = () => {
    try {
      storage?.setItem(forecastKey, toggle.checked ? 'on' : 'off');
      storage?.setItem(forecastSecondsKey, windowInput.value);
    } catch {
      // The settings still apply for the running page.
    }
  };

  const changed = () => {
    renderControls();
    store();
    onChange();
  };

  const onLanguage = () => renderControls();

  return {
    bindLookAhead(handler) {
      onChange = handler;
      if (bound) return;
      bound = true;
      try {
        toggle.checked = storage?.getItem(forecastKey) !== 'off';
        const stored = storage?.getItem(forecastSecondsKey);
        const seconds = stored === null || stored === undefined || stored.trim() === '' ? NaN : Number(stored);
        if (seconds >= minWindow && seconds <= maxWindow) windowInput.value = String(seconds);
      } catch {
        // Unreadable storage leaves the defaults: on, 0.9 s.
      }
      toggle.addEventListener('change', changed);
      windowInput.addEventListener('input', changed);
      bindKnobDrag(
        windowInput,
        (value) => {
          const rounded = Math.min(maxWindow, Math.max(minWindow, Math.round(value * 10) / 10));
          if (rounded === windowSeconds()) return;
          windowInput.value = String(rounded);
          changed();
        },
        secondsPerPixel,
      );
      doc.addEventListener('vel-kor-language', onLanguage);
      renderControls();
    },

    renderLookAhead(notes, positions, t, rate, current, loop) {
      if (!toggle.checked) return;
      const horizon = shownWindow * rate;
      const h = Number.isFinite(horizon) && horizon > 0 ? horizon : 0;
      if (h > 0) collectLookAheadInto(list, notes, positions, t, h, loop);
      else list.count = 0;
      for (let k = 0; k < spots.length; k += 1) {
        const spot = spots[k]!;
        const entry = k < list.count ? list.entries[k]! : null;
        write.flag(spot, 'hidden', !entry);
        if (!entry) continue;
        // A spot stays on its position for many frames: only its look changes on each.
        if (shownPositions[k] !== entry.position) {
          shownPositions[k] = entry.position;
          const place = spotPlaces.get(entry.position);
          write.attribute(spot, 'data-string', place.string);
          write.attribute(spot, 'data-fret', place.fret);
          write.style(spot, 'offset-position', place.offset);
          placed.set(spot, place.point);
        }
        const closeness = spotCloseness(entry.delay, h);
        write.style(spot, 'opacity', opacityTexts.text(spotOpacity(closeness)));
        write.style(spot, 'transform', scaleTexts.text(spotSize(closeness)));
      }

      // The path changes with the positions only.
      if (!pathMoved(list.count > 0 ? current : null) && pathKey !== null) return;
      const code = handPathCode(list.entries, current, list.count);
      if (Number.isNaN(code)) {
        // An unusual position: told by the path's own key, its texts not kept.
        const path = handPath(list.entries, current, list.count);
        if (path.key === pathKey) return;
        pathKey = path.key;
        drawPath(drawingTexts(path));
        return;
      }
      if (code === pathKey) return;
      pathKey = code;
      let texts = pathTexts.get(code);
      if (texts === undefined) {
        texts = drawingTexts(handPath(list.entries, current, list.count));
        if (pathTexts.size >= mostPaths) pathTexts.clear();
        pathTexts.set(code, texts);
      }
      drawPath(texts);
    },

    dispose() {
      toggle.removeEventListener('change', changed);
      windowInput.removeEventListener('input', changed);
      doc.removeEventListener('vel-kor-language', onLanguage);
      layer.remove();
    },
  };
}

// The fretboard view: a four-string, 21-fret neck with markers for the note sounding now and the next
// one and short animations; it drives the Now and Next cards (note-cards.ts) from the same calls.
// It is passive: the controller builds it once and feeds it notes, positions and times.

import './fretboard.css';
import { bassStrings, type Note, type Position } from '../../model/bass-model';
import {
  fretCount,
  fretLine,
  fretMiddle,
  landmarkFrets,
  markerPoint,
  stringAcross,
  type BoardPoint,
} from './fretboard-geometry';
import { createStyleWriter } from './style-writer';
import { createNumberTexts, type NumberTexts } from '../../text/number-texts';
import { watchBoardPlacement } from './board-placement';
import { createLayoutMemo } from './layout-memo';
import { neckShadowImage } from './neck-shadow';
import { currentLanguage, pickText, setPlainText } from '../../text/text';
import { buildNoteCards, type NoteCards } from './note-cards';
import { byId } from './by-id';

const svgNamespace = 'http://www.w3.org/2000/svg';

/** How long before the next note the hand-off ghost starts gliding during a rest (wall-clock seconds). */
const prepareSeconds = 2.5;
/** The beat ring closes in over the last 0.36 s before a note. */
const beatSeconds = 0.36;
/** The hit pulse lasts 0.28 s of wall-clock time at every tempo. */
const hitSeconds = 0.28;
/** The vibrating stretch of a plucked string ends at this along position, near the bridge. */
const pluckEnd = 99;
/** How many hand-offs keep their ghost's offsets for the next time round. */
const mostHandoffs = 64;
/** A hand-off's key: the string and fret of a place in one number; not a number for an unusual place. */
function placeKey(string: number, fret: number): number {
  return Number.isInteger(string) && Number.isInteger(fret) && string >= 0 && string < 64 && fret >= 0 && fret < 64 ? string * 64 + fret : NaN;
}

// The finger and fret numbers the markers show, each made once.
const wholeTexts = createNumberTexts(String, 1);
const wholeText = (value: number): string => (Number.isInteger(value) ? wholeTexts.text(value) : String(value));

/** The hand's move from one place to the next, which the ghost shows. */
interface Handoff {
  from: BoardPoint;
  to: BoardPoint;
  key: number;
}

export interface FretboardOptions {
  /** Whether the user asked for reduced motion; asked on every frame so a system change applies at once. */
  prefersReducedMotion?: () => boolean;
  /** Runs decoration that can wait until the studio has shown its first frame (default: the next turn after it). */
  afterFirstFrame?: (task: () => void) => void;
}

function afterNextFrame(view: Window | null): (task: () => void) => void {
  if (!view?.requestAnimationFrame) return (task) => task();
  return (task) => view.requestAnimationFrame(() => view.setTimeout(task, 0));
}

export interface FretboardView extends Pick<NoteCards, 'showNoteCards'> {
  readonly board: HTMLElement;
  /** Per-frame update; `nextTime` is the track time the next note starts at, `rate` the tempo factor. */
  animateFretboard(t: number, current: Note | null, nextTime: number | null, rate?: number): void;
}

/** Decimal comma in Polish, point in English: 0,9 s / 0.9 s. */
export function secondsText(seconds: number): string {
  const fixed = seconds.toFixed(1);
  return pickText([`${fixed.replace('.', ',')} s`, `${fixed} s`]);
}

function element(doc: Document, tag: string, className: string): HTMLElement {
  const el = doc.createElement(tag);
  el.className = className;
  return el;
}

function place(el: HTMLElement, along: number, across: number): void {
  el.style.setProperty('--along', `${along}%`);
  el.style.setProperty('--across', `${across}%`);
}

function svg(doc: Document, tag: string, attributes: Record<string, string>): SVGElement {
  const el = doc.createElementNS(svgNamespace, tag) as SVGElement;
  for (const [name, value] of Object.entries(attributes)) el.setAttribute(name, value);
  return el;
}

const outlines = [
  {
    axis: 'horizontal',
    headstock: '0.8,21.6 9,19 9,81 0.8,78.4',
    binding: '9,19 99,9.8 99,90.2 9,81',
    bevel: '9,19 99,9.8',
  },
  {
    axis: 'vertical',
    headstock: '78.4,0.8 81,9 19,9 21.6,0.8',
    binding: '81,9 90.2,99 9.8,99 19,9',
    bevel: '19,9 9.8,99',
  },
];

/** Builds the neck into `#fretboard` once and returns the view's two operations. */
export function buildFretboard(doc: Document, options: FretboardOptions = {}): FretboardView {
  const board = byId(doc, 'fretboard');
  const cards = buildNoteCards(doc);
  const motionQuery = doc.defaultView?.matchMedia?.('(prefers-reduced-motion: reduce)');
  const prefersReducedMotion = options.prefersReducedMotion ?? (() => motionQuery?.matches ?? false);

  const backdrop = element(doc, 'div', 'neck-backdrop');
  backdrop.append(element(doc, 'div', 'neck-surface'));
  // Drawing the shadow's images costs the start as much as a view: the neck shows without its
  // shadow for the first frame.
  (options.afterFirstFrame ?? afterNextFrame(doc.defaultView))(() => {
    for (const axis of ['horizontal', 'vertical'] as const) {
      const shadow = neckShadowImage(doc, axis);
      if (shadow) backdrop.style.setProperty(`--neck-shadow-${axis}`, `url("${shadow}")`);
    }
  });
  board.append(backdrop);

  for (const outline of outlines) {
    const drawing = svg(doc, 'svg', {
      class: 'neck-outline',
      'data-axis': outline.axis,
      viewBox: '0 0 100 100',
      preserveAspectRatio: 'none',
      'aria-hidden': 'true',
    });
    drawing.append(
      svg(doc, 'polygon', { class: 'neck-headstock', points: outline.headstock }),
      svg(doc, 'polygon', { class: 'neck-binding', points: outline.binding }),
      svg(doc, 'polyline', { class: 'neck-bevel', points: outline.bevel }),
    );
    board.append(drawing);
  }
  // The string's vibration is a thin bar of its own, pinned at the body end and tilted by a transform:
  // a line inside the board-sized outline drawing had the whole drawing repainted on every frame of a
  // pluck. The style rules lift it over the strings it lies on (fretboard.css).
  const pluck = element(doc, 'div', 'place string-pluck');
  pluck.style.setProperty('opacity', '0');
  board.append(pluck);

  const wires: HTMLElement[] = [];
  const neckSpan = fretLine[fretCount] - fretLine[0];
  for (let f = 0; f <= fretCount; f += 1) {
    const wire = element(doc, 'div', 'fret-wire');
    wire.dataset.fret = String(f);
    wire.style.setProperty('--along', `${fretLine[f]}%`);
    wire.style.setProperty('--edge', `${19 - (9 * (fretLine[f] - fretLine[0])) / neckSpan}%`);
    wires.push(wire);
    board.append(wire);
    if (f === 0) continue;
    const label = element(doc, 'div', 'place fret-label');
    label.dataset.fret = String(f);
    if (landmarkFrets.has(f)) label.dataset.landmark = '';
    setPlainText(label, String(f));
    place(label, fretMiddle[f], 95.8);
    board.append(label);
    if (!landmarkFrets.has(f)) continue;
    for (const across of f === 12 ? [32, 68] : [50]) {
      const dot = element(doc, 'div', 'place fret-dot');
      dot.dataset.fret = String(f);
      place(dot, fretMiddle[f], across);
      board.append(dot);
    }
  }

  const strings: HTMLElement[] = [];
  bassStrings.forEach((bassString, s) => {
    const a = stringAcross(s, 3);
    const b = stringAcross(s, 99);
    const h = 1.62 - 0.24 * s;
    const corners: [number, number][] = [
      [3, a - h],
      [99, b - h],
      [99, b + h],
      [3, a + h],
    ];
    const string = element(doc, 'div', 'neck-string');
    string.dataset.string = bassString.name;
    string.style.setProperty('--horizontal', `polygon(${corners.map(([x, y]) => `${x}% ${y}%`).join(', ')})`);
    string.style.setProperty('--vertical', `polygon(${corners.map(([x, y]) => `${100 - y}% ${x}%`).join(', ')})`);
    strings.push(string);
    const label = element(doc, 'div', 'place string-label');
    label.dataset.string = bassString.name;
    setPlainText(label, bassString.name);
    place(label, 1.8, a);
    board.append(string, label);
  });

  const aura = element(doc, 'div', 'place note-aura');
  aura.hidden = true;
  const ghost = element(doc, 'div', 'fret-handoff');
  const nextMarker = element(doc, 'div', 'place marker');
  nextMarker.dataset.kind = 'next';
  const currentMarker = element(doc, 'div', 'place marker');
  currentMarker.dataset.kind = 'current';
  // Each marker's ring is an element of its own over it, changing only its own opacity and scale on
  // every frame: as a pseudo-element fed by the marker's custom properties it had the engine repaint
  // the marker and its glow on every frame.
  const nextRing = element(doc, 'div', 'place marker-ring');
  nextRing.dataset.kind = 'next';
  const currentRing = element(doc, 'div', 'place marker-ring');
  currentRing.dataset.kind = 'current';
  board.append(aura, ghost, nextMarker, nextRing, currentMarker, currentRing);

  const write = createStyleWriter();
  const placement = watchBoardPlacement(board);
  // The canonical point of every moving piece, to place it again when the layout turns or mirrors
  // the neck.
  const placed = new Map<HTMLElement, BoardPoint>();
  // The offset of each kept point, made once per layout: the markers and the aura go back to the
  // same few places several times a second while a loop plays.
  const offsets = createLayoutMemo((point: BoardPoint) => placement.offsetPosition(point.x, point.y));
  const moveTo = (piece: HTMLElement, point: BoardPoint) => {
    placed.set(piece, point);
    write.style(piece, 'offset-position', offsets.get(point));
  };
  // What changes on every frame is written from texts made once per value (text/number-texts.ts).
  const opacityTexts = createNumberTexts(String);
  const scaleTexts = createNumberTexts((value) => `scale(${value})`);
  // The pluck's transforms by run and the ghost's offsets by hand-off, kept for the notes to come round
  // again in a loop (made again after the layout turns or mirrors the neck).
  const pluckTransforms = new Map<number, NumberTexts>();
  const ghostOffsets = new Map<number, NumberTexts>();
  // The canonical point of each string and fret, and each hand-off between two of them, made once:
  // the notes of a loop come round several times a second.
  const points = new Map<number, BoardPoint>();
  const pointAt = (string: number, fret: number): BoardPoint => {
    const key = placeKey(string, fret);
    let point = points.get(key);
    if (!point) {
      point = markerPoint(string, fret);
      if (!Number.isNaN(key)) points.set(key, point);
    }
    return point;
  };
  const handoffs = new Map<number, Handoff>();
  const handoffBetween = (from: Position, to: Position): Handoff => {
    const key = placeKey(from.string, from.fret) * 4096 + placeKey(to.string, to.fret);
    let found = handoffs.get(key);
    if (!found) {
      found = { from: pointAt(from.string, from.fret), to: pointAt(to.string, to.fret), key };
      if (handoffs.size >= mostHandoffs) handoffs.clear();
      if (!Number.isNaN(key)) handoffs.set(key, found);
    }
    return found;
  };
  let pluckShape: { run: number; rise: number; across: number; transforms: NumberTexts } | null = null;
  // The vibrating bar: its body end placed by its left and top edges, its length the run back to the
  // played fret in the board's along unit, its fret end swung across by the rise (a skew about the body end).
  // Edges and length change with the note; on the frames between, only the rise.
  // Made apart from the per-frame code: a function that makes a closure over its own variables gets a
  // new scope object on every call, even on the calls that make none.
  const pluckTransformsFor = (run: number): NumberTexts => {
    const vertical = placement.orientation === 'vertical';
    const alongUnit = vertical ? 'cqh' : 'cqw';
    const acrossUnit = vertical ? 'cqw' : 'cqh';
    const { along, across: acrossSign } = placement.signs;
    return createNumberTexts(
      (shownRise) =>
        `rotate(${vertical ? 90 : 0}deg) scale(${along}, ${acrossSign}) skewY(atan2(${shownRise}${acrossUnit}, ${run}${alongUnit}))`,
    );
  };
  const shapePluck = (run: number, rise: number, across: number) => {
    if (!pluckShape || pluckShape.run !== run || pluckShape.across !== across) {
      const { x, y } = placement.point(pluckEnd, across);
      const alongUnit = placement.orientation === 'vertical' ? 'cqh' : 'cqw';
      write.style(pluck, 'left', `${x}%`);
      write.style(pluck, 'top', `${y}%`);
      write.style(pluck, 'width', `${run}${alongUnit}`);
      let transforms = pluckTransforms.get(run);
      if (!transforms) {
        transforms = pluckTransformsFor(run);
        pluckTransforms.set(run, transforms);
      }
      pluckShape = { run, rise, across, transforms };
    }
    pluckShape.rise = rise;
    write.style(pluck, 'transform', pluckShape.transforms.text(rise));
  };
  // The hand-off ghost's offsets along the current hand-off, by its eased progress.
  let ghostTexts: NumberTexts | null = null;
  let ghostProgress: number | null = null;
  const ghostOffsetsFor = ({ from, to }: Handoff): NumberTexts =>
    createNumberTexts((e) => placement.offsetPosition(from.x + (to.x - from.x) * e, from.y + (to.y - from.y) * e));
  const moveGhost = (progress: number) => {
    ghostProgress = progress;
    if (!handoff) return;
    const key = handoff.key;
    ghostTexts ??= ghostOffsets.get(key) ?? null;
    if (!ghostTexts) {
      ghostTexts = ghostOffsetsFor(handoff);
      // A loop holds a few hand-offs; a song played through many, of which the last ones are kept.
      if (ghostOffsets.size >= mostHandoffs) ghostOffsets.clear();
      if (!Number.isNaN(key)) ghostOffsets.set(key, ghostTexts);
    }
    write.style(ghost, 'offset-position', ghostTexts.text(progress));
  };
  placement.onChange(() => {
    offsets.clear();
    for (const [piece, point] of placed) write.style(piece, 'offset-position', offsets.get(point));
    pluckTransforms.clear();
    ghostOffsets.clear();
    if (pluckShape) {
      const { run, rise, across } = pluckShape;
      pluckShape = null;
      shapePluck(run, rise, across);
    }
    ghostTexts = null;
    if (ghostProgress !== null) moveGhost(ghostProgress);
  });
  let currentPosition: Position | null = null;
  let handoff: Handoff | null = null;
  // The countdown's tenths of a second and language last shown (its text changes only with them).
  let shownTenths = Number.NaN;
  let shownLanguage = '';
  let litWire: HTMLElement | null = null;
  let litString: HTMLElement | null = null;

  // A note change often leaves a marker, the aura or the lit wire and string where they were: what
  // is written again unchanged still costs the engine a style pass over the piece.
  const placeAt = (piece: HTMLElement, position: Position | null) => {
    write.flag(piece, 'hidden', !position);
    if (!position) return;
    moveTo(piece, pointAt(position.string, position.fret));
  };

  const placeMarker = (marker: HTMLElement, ring: HTMLElement, position: Position | null) => {
    placeAt(marker, position);
    placeAt(ring, position);
    if (!position) return;
    setPlainText(marker, wholeText(position.finger));
    write.attribute(marker, 'data-fret', wholeText(position.fret));
  };

  const light = (previous: HTMLElement | null, next: HTMLElement | null, className: string) => {
    if (previous === next) return next;
    previous?.classList.remove(className);
    next?.classList.add(className);
    return next;
  };

  return {
    board,

    showNoteCards(current, next, currentPos, nextPos, previousPos) {
      currentPosition = currentPos;
      placeMarker(currentMarker, currentRing, currentPos);
      placeMarker(nextMarker, nextRing, nextPos);
      placeAt(aura, currentPos);
      const coincident = !!currentPos && !!nextPos && currentPos.fret === nextPos.fret && currentPos.string === nextPos.string;
      write.flag(nextMarker, 'data-coincident', coincident);

      litWire = light(litWire, currentPos ? wires[currentPos.fret] ?? null : null, 'active-fret');
      litString = light(litString, currentPos ? strings[currentPos.string] ?? null : null, 'active-string');

      const from = currentPos ?? previousPos;
      handoff =
        from && nextPos && (from.fret !== nextPos.fret || from.string !== nextPos.string)
          ? handoffBetween(from, nextPos)
          : null;
      ghostTexts = null;
      ghostProgress = null;

      cards.showNoteCards(current, next, currentPos, nextPos, previousPos);
    },

    animateFretboard(t, current, nextTime, rate = 1) {
      const hasNext = nextTime !== null && Number.isFinite(nextTime);
      const speed = rate > 0 && Number.isFinite(rate) ? rate : 1;
      const wait = hasNext ? Math.max(0, (nextTime as number) - t) / speed : 0;
      const preparing = !current && hasNext && wait <= prepareSeconds;
      write.flag(nextMarker, 'data-prepare', preparing);
      const beat = hasNext ? Math.max(0, 1 - wait / beatSeconds) : 0;
      write.flag(nextMarker, 'data-imminent', beat >= 0.75);
      write.style(nextRing, 'opacity', opacityTexts.text(beat));
      write.style(nextRing, 'transform', scaleTexts.text(2.2 - 1.2 * beat));

      // The countdown shows tenths of a second: it is rewritten only when they change.
      const countdown = !current && hasNext ? wait : null;
      const tenths = countdown === null ? -1 : Math.round(countdown * 10);
      const language = currentLanguage();
      if (tenths !== shownTenths || language !== shownLanguage) {
        shownTenths = tenths;
        shownLanguage = language;
        cards.showCountdown(countdown);
      }

      if (prefersReducedMotion()) return;

      const u = current ? Math.min(1, Math.max(0, (t - current.start) / (hitSeconds * speed))) : 1;
      const eased = 1 - (1 - u) ** 3;
      write.flag(currentMarker, 'data-hit', !!current && u < 0.55);
      write.style(currentRing, 'transform', scaleTexts.text(1 + 1.45 * eased));
      write.style(currentRing, 'opacity', opacityTexts.text((1 - u) * 0.96));
      write.style(aura, 'opacity', opacityTexts.text(current ? 0.54 + 0.46 * (1 - u) : 0));
      write.style(aura, 'transform', scaleTexts.text(0.95 + 0.65 * eased));

      if (current && currentPosition && u < 1) {
        const s = currentPosition.string;
        const p = fretLine[currentPosition.fret] ?? fretLine[0];
        const end = stringAcross(s, pluckEnd);
        const across = stringAcross(s, p) + Math.sin(6 * Math.PI * u) * (1 - u) ** 2 * 1.15;
        shapePluck(pluckEnd - p, end - across, end);
        write.style(pluck, 'opacity', opacityTexts.text((1 - u) * 0.85));
      } else write.style(pluck, 'opacity', '0');

      const progress = preparing ? 1 - wait / prepareSeconds : beat;
      if (handoff && progress > 0) {
        const e = progress * progress * (3 - 2 * progress);
        moveGhost(e);
        write.style(ghost, 'opacity', opacityTexts.text(Math.sin(Math.PI * progress) * 0.85));
      } else write.style(ghost, 'opacity', '0');
    },
  };
}

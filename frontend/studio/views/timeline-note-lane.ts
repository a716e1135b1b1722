// The notes lane of the timeline: one button per note of the window, placed by time and pitch, with
// the current note marked. A dense window is thinned (timeline-window.ts).

import { noteName } from '../../model/bass-model';
import { setPlainText } from '../../text/text';
import { noteBoxes } from './timeline-window';
import type { TimelineState } from './timeline-state';

export interface NoteLane {
  /** Rebuilds the boxes of the window for the last frame's current and selected note. */
  draw(): void;
  /** The index of the note marked current. */
  readonly shownCurrent: number;
  /** Whether note `index` has a box (a thinned window leaves some without). */
  hasBox(index: number): boolean;
  /** Moves the current mark to note `index` without rebuilding the lane. */
  markCurrent(index: number): void;
}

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

export function createNoteLane(doc: Document, lane: HTMLElement, state: TimelineState): NoteLane {
  let boxes = new Map<number, HTMLElement>();
  let shownCurrent = -1;
  // What each box was last given here: the texts, attributes and place only this view writes.
  const shownBoxes = new WeakMap<HTMLElement, BoxTexts>();

  const newBox = () => {
    const box = doc.createElement('button');
    box.type = 'button';
    box.className = 'timeline-note';
    box.append(doc.createElement('span'));
    return box;
  };

  // Writes only what differs: after a note edit most boxes keep their note, and an unchanged box
  // costs no style or layout work. What this view wrote is compared with what it keeps, not read
  // back from the box: a read of an attribute or an inline style is a call into the engine, and a
  // redraw after a save makes hundreds. The pressed state and the current mark are written by
  // others too (the note editor, the frame's current note), so they are compared on the box.
  const writeBox = (box: HTMLElement, index: number, a: number, b: number, lowest: number, range: number) => {
    const { notes, label, span, last } = state;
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

  return {
    draw() {
      const a = state.page;
      const b = state.page + state.span;
      const { boxed, lowest, highest } = noteBoxes(state.notes, a, b, state.last.current, state.last.selected);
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
      const children = lane.children;
      if (ordered.length !== children.length || ordered.some((box, k) => children[k] !== box)) lane.replaceChildren(...ordered);
      shownCurrent = state.last.current;
    },

    get shownCurrent() {
      return shownCurrent;
    },

    hasBox: (index) => boxes.has(index),

    markCurrent(index) {
      boxes.get(shownCurrent)?.classList.remove('current');
      boxes.get(index)?.classList.add('current');
      shownCurrent = index;
    },
  };
}

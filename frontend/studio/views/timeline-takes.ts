// The take lane of the timeline: the notes the user played in the window, coloured by result. Which
// takes are kept is decided in take-lane.ts; this draws them and clears them when playback wraps
// round the loop.

import { noteName } from '../../model/bass-model';
import type { Loop } from '../../model/loop';
import { setPlainText } from '../../text/text';
import { addTakeTo, emptyTakes, loopWrapped, takeResult, type Take, type TakeList } from './take-lane';
import type { TimelineState } from './timeline-state';

export interface TimelineTakes {
  add(take: Take): void;
  clear(): void;
  /** Draws the takes of the window. */
  draw(): void;
  /** Called with each frame's time: a wrap round the enabled loop clears the takes of the last pass. */
  followFrame(t: number): void;
}

export interface TakeLaneElements {
  /** `#take-message`, shown while no take is in the window. */
  message: HTMLElement;
  /** `#take-notes`. */
  notes: HTMLElement;
}

export interface TakeRules {
  getLoop(): Loop | null;
  /** Takes stay across loop passes (the error history). */
  keepLoopNotes(): boolean;
}

const maxTakeSpans = 160;

export function createTimelineTakes(
  doc: Document,
  elements: TakeLaneElements,
  state: TimelineState,
  rules: TakeRules,
): TimelineTakes {
  let takes: TakeList = emptyTakes();
  let lastFrameTime = 0;

  const draw = () => {
    const { page, span } = state;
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
    elements.notes.replaceChildren(fragment);
    elements.message.hidden = shown.length > 0;
  };

  const clear = () => {
    takes = emptyTakes();
    draw();
  };

  return {
    add(take) {
      const next = addTakeTo(takes, take, rules.keepLoopNotes(), rules.getLoop());
      if (next === takes) return;
      takes = next;
      draw();
    },
    clear,
    draw,
    followFrame(t) {
      const loop = rules.getLoop();
      if (!rules.keepLoopNotes() && takes.takes.length > 0 && loopWrapped(loop, lastFrameTime, t)) clear();
      lastFrameTime = t;
    },
  };
}

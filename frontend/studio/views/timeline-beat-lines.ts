// The beat and bar lines of the beat grid over the timeline's lanes, and the taps of a grid being set.

import { beatLines, type BeatGrid } from '../../model/beat-grid';
import { setPlainText } from '../../text/text';
import type { TimelineState } from './timeline-state';

export interface BeatLines {
  /** The grid to draw (none for no grid) and the taps made so far while a grid is being set. */
  setGrid(grid: BeatGrid | null, draftTaps: readonly number[]): void;
  /** Draws the lines of the window. */
  draw(): void;
}

export function createBeatLines(doc: Document, container: HTMLElement, state: TimelineState): BeatLines {
  let grid: BeatGrid | null = null;
  let draftTaps: readonly number[] = [];

  const mark = (className: string, time: number, text: string | null) => {
    const line = doc.createElement('i');
    line.className = className;
    line.style.setProperty('left', `${((time - state.page) / state.span) * 100}%`);
    if (text !== null) {
      const caption = doc.createElement('span');
      setPlainText(caption, text);
      line.append(caption);
    }
    return line;
  };

  const draw = () => {
    const a = state.page;
    const b = state.page + state.span;
    const fragment = doc.createDocumentFragment();
    if (grid && state.duration > 0) {
      for (const line of beatLines(grid, a, b)) {
        const barNumber = line.barStart ? String(Math.floor(line.index / 4) + 1) : null;
        fragment.append(mark(line.barStart ? 'beat-line is-bar' : 'beat-line', line.time, barNumber));
      }
    }
    draftTaps.forEach((tap, k) => {
      if (tap < a || tap > b) return;
      fragment.append(mark('beat-line is-draft', tap, String(k + 1)));
    });
    container.replaceChildren(fragment);
  };

  return {
    setGrid(nextGrid, taps) {
      grid = nextGrid;
      draftTaps = [...taps];
      draw();
    },
    draw,
  };
}

// Where a point of the canonical neck (percent along and across, fretboard-geometry.ts) shows on the
// board as the layout draws it: mirrored by the two order signs and turned for an upright neck. The
// layout writes those on the studio (data-neck, --fret-order, --string-order); this follows them.
//
// The pieces that move while the song plays (markers, rings, aura, hand-off ghost, look-ahead spots,
// the string's vibration) are placed with these display values written as their own properties.
// Placed through custom properties resolved by the style rules, as the static neck is, they grew the
// page: the engine keeps memory for every custom-property write and gives it back only with the page.

import type { BoardPoint, BoardSigns, NeckOrientation } from './fretboard-geometry';

export interface BoardPlacement {
  readonly orientation: NeckOrientation;
  /** The display signs of the along and across axes (-1 mirrors). */
  readonly signs: BoardSigns;
  /** The display point (percent of the board) of canonical point (along, across). */
  point(along: number, across: number): BoardPoint;
  /** The `offset-position` that puts a piece's centre on canonical point (along, across). */
  offsetPosition(along: number, across: number): string;
  /** Calls `listener` after the layout changed the orientation or a sign; returns the unsubscribe. */
  onChange(listener: () => void): () => void;
}

const sign = (value: string): 1 | -1 => (Number.parseFloat(value) === -1 ? -1 : 1);

/** Follows the layout of the studio element around `board` (the defaults when there is none). */
export function watchBoardPlacement(board: HTMLElement): BoardPlacement {
  const studio = board.closest<HTMLElement>('[data-neck]') ?? board.ownerDocument.getElementById('studio');
  let orientation: NeckOrientation = 'horizontal';
  let along: 1 | -1 = 1;
  let across: 1 | -1 = 1;
  const listeners = new Set<() => void>();

  const read = (): boolean => {
    const next: NeckOrientation = studio?.getAttribute('data-neck') === 'vertical' ? 'vertical' : 'horizontal';
    const nextAlong = sign(studio?.style.getPropertyValue('--fret-order') ?? '');
    const nextAcross = sign(studio?.style.getPropertyValue('--string-order') ?? '');
    const changed = next !== orientation || nextAlong !== along || nextAcross !== across;
    orientation = next;
    along = nextAlong;
    across = nextAcross;
    return changed;
  };
  read();
  if (studio && typeof MutationObserver !== 'undefined') {
    new MutationObserver(() => {
      if (read()) for (const listener of listeners) listener();
    }).observe(studio, { attributes: true, attributeFilter: ['data-neck', 'style'] });
  }

  const point = (a: number, c: number): BoardPoint => {
    const shownAlong = 50 + (a - 50) * along;
    const shownAcross = 50 + (c - 50) * across;
    return orientation === 'vertical' ? { x: 100 - shownAcross, y: shownAlong } : { x: shownAlong, y: shownAcross };
  };

  return {
    get orientation() {
      return orientation;
    },
    get signs() {
      return { along, across };
    },
    point,
    offsetPosition(a, c) {
      const { x, y } = point(a, c);
      return `${x}% ${y}%`;
    },
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The layout dialog's ten controls and what they do to the studio: panel arrangement, the neck's
// orientation and mirroring, the note-lane height, high contrast, hover hints and the take lane's
// loop history. The controls hold the state; `applyLayout` writes it onto `#studio` and the root
// element, where the style rules and the views read it.
import { byId } from '../views/by-id';
import { boardOrientation } from '../views/fretboard-geometry';
import './layout-settings.css';

export const layoutKey = 'vel-kor-layout';

/** With the neck on "auto", the fretboard stands upright while this matches. */
export const autoNeckQuery = '(max-width: 620px) and (orientation: portrait)';

/**
 * The stored setting, one member per control: direction, neck, notesSize, then swap, playerBottom,
 * stringsFlipped, highContrast, leftHanded, tooltips and loopHistory.
 */
export type LayoutSettings = [
  direction: string,
  neck: string,
  notesSize: string,
  swap: boolean,
  playerBottom: boolean,
  stringsFlipped: boolean,
  highContrast: boolean,
  leftHanded: boolean,
  tooltips: boolean,
  loopHistory: boolean,
];

export interface LayoutControls {
  direction: HTMLSelectElement;
  neck: HTMLSelectElement;
  notesSize: HTMLSelectElement;
  swap: HTMLInputElement;
  playerBottom: HTMLInputElement;
  stringsFlipped: HTMLInputElement;
  highContrast: HTMLInputElement;
  leftHanded: HTMLInputElement;
  tooltips: HTMLInputElement;
  loopHistory: HTMLInputElement;
}

/** The part of Web Storage the layout needs; any of it may throw (storage disabled, full). */
export type LayoutStorage = Pick<Storage, 'getItem' | 'setItem'>;

/** The part of a media query list the automatic neck follows. */
export interface NeckQuery {
  readonly matches: boolean;
  addEventListener(type: 'change', listener: () => void): void;
  removeEventListener(type: 'change', listener: () => void): void;
}

/** The ten controls of `#layout-panel`. */
export function findLayoutControls(doc: Document): LayoutControls {
  return {
    direction: byId<HTMLSelectElement>(doc, 'layout-direction'),
    neck: byId<HTMLSelectElement>(doc, 'layout-neck'),
    notesSize: byId<HTMLSelectElement>(doc, 'layout-notes'),
    swap: byId<HTMLInputElement>(doc, 'layout-swap'),
    playerBottom: byId<HTMLInputElement>(doc, 'layout-player'),
    stringsFlipped: byId<HTMLInputElement>(doc, 'layout-strings'),
    highContrast: byId<HTMLInputElement>(doc, 'layout-contrast'),
    leftHanded: byId<HTMLInputElement>(doc, 'layout-left-handed'),
    tooltips: byId<HTMLInputElement>(doc, 'layout-tooltips'),
    loopHistory: byId<HTMLInputElement>(doc, 'layout-loop-history'),
  };
}

function selectsOf(controls: LayoutControls): HTMLSelectElement[] {
  return [controls.direction, controls.neck, controls.notesSize];
}

function checkboxesOf(controls: LayoutControls): HTMLInputElement[] {
  const { swap, playerBottom, stringsFlipped, highContrast, leftHanded, tooltips, loopHistory } = controls;
  return [swap, playerBottom, stringsFlipped, highContrast, leftHanded, tooltips, loopHistory];
}

export function readLayout(controls: LayoutControls): LayoutSettings {
  const [direction, neck, notesSize] = selectsOf(controls).map((select) => select.value);
  const [swap, playerBottom, stringsFlipped, highContrast, leftHanded, tooltips, loopHistory] = checkboxesOf(
    controls,
  ).map((box) => box.checked);
  return [direction, neck, notesSize, swap, playerBottom, stringsFlipped, highContrast, leftHanded, tooltips, loopHistory];
}

/**
 * Puts a stored setting back into the controls member by member: a select takes a member only when
 * one of its options has exactly that value, a checkbox only a JSON boolean. Anything else (a short
 * array, another type, unparsable text, no value) leaves that control at its markup default.
 */
export function restoreLayout(controls: LayoutControls, storedText: string | null): void {
  let stored: unknown;
  try {
    stored = JSON.parse(storedText ?? 'null');
  } catch {
    return;
  }
  if (!Array.isArray(stored)) return;
  selectsOf(controls).forEach((select, index) => {
    const member: unknown = stored[index];
    if (typeof member === 'string' && [...select.options].some((option) => option.value === member)) {
      select.value = member;
    }
  });
  checkboxesOf(controls).forEach((box, index) => {
    const member: unknown = stored[3 + index];
    if (typeof member === 'boolean') box.checked = member;
  });
}

export interface LayoutTarget {
  /** `#studio`: arrangement, neck and lane attributes and the two order signs. */
  studio: HTMLElement;
  /** The root element: `data-high-contrast`. */
  root: HTMLElement;
  setTooltips(on: boolean): void;
}

/** Writes one layout onto the studio and the root element; `autoVertical` is the query's answer now. */
export function writeLayout(target: LayoutTarget, settings: LayoutSettings, autoVertical: boolean): void {
  const [direction, neck, notesSize, swap, playerBottom, stringsFlipped, highContrast, leftHanded, tooltips, loopHistory] =
    settings;
  const { studio, root } = target;
  const orientation = neck === 'vertical' || (neck === 'auto' && autoVertical) ? 'vertical' : 'horizontal';
  const signs = boardOrientation({ orientation, invertStrings: stringsFlipped, leftHanded });
  studio.setAttribute('data-direction', direction);
  studio.setAttribute('data-neck', orientation);
  studio.style.setProperty('--fret-order', String(signs.along));
  studio.style.setProperty('--string-order', String(signs.across));
  studio.setAttribute('data-notes-size', notesSize);
  studio.toggleAttribute('data-swap', swap);
  studio.toggleAttribute('data-player-bottom', playerBottom);
  studio.toggleAttribute('data-strings-flipped', stringsFlipped);
  studio.toggleAttribute('data-left-handed', leftHanded);
  studio.toggleAttribute('data-keep-loop-notes', loopHistory);
  root.toggleAttribute('data-high-contrast', highContrast);
  target.setTooltips(tooltips);
}

export interface LayoutDependencies {
  controls: LayoutControls;
  target: LayoutTarget;
  storage: LayoutStorage | null;
  neckQuery: NeckQuery;
}

export interface Layout {
  dispose(): void;
}

/**
 * The layout's start: restores the stored setting, applies it, follows the automatic-neck query and
 * applies and stores every change of a control. A storage failure only means it is not remembered.
 */
export function startLayoutSettings({ controls, target, storage, neckQuery }: LayoutDependencies): Layout {
  try {
    restoreLayout(controls, storage?.getItem(layoutKey) ?? null);
  } catch {
    // Unreadable storage: the markup's defaults stay.
  }

  // Reads the ten controls and writes their state.
  const applyLayout = () => writeLayout(target, readLayout(controls), neckQuery.matches);
  const onChange = () => {
    applyLayout();
    try {
      storage?.setItem(layoutKey, JSON.stringify(readLayout(controls)));
    } catch {
      // The layout holds for this page; it is only not remembered.
    }
  };

  applyLayout();
  neckQuery.addEventListener('change', applyLayout);
  const inputs = [...selectsOf(controls), ...checkboxesOf(controls)];
  for (const input of inputs) input.addEventListener('change', onChange);

  return {
    dispose() {
      neckQuery.removeEventListener('change', applyLayout);
      for (const input of inputs) input.removeEventListener('change', onChange);
    },
  };
}

// Geometry of the neck in one canonical frame: a 100 × 100 percentage square with the fret axis
// ("along": nut side 0, body end 100) and the string axis ("across"). Mirroring and rotation happen
// only at display time, so every table here is horizontal, right-handed, strings not inverted.

import { fretDistance } from '../../model/bass-model';

export const fretCount = 21;

export type NeckOrientation = 'horizontal' | 'vertical';

export interface OrientationSettings {
  orientation: NeckOrientation;
  invertStrings: boolean;
  leftHanded: boolean;
}

export const canonicalOrientation: OrientationSettings = {
  orientation: 'horizontal',
  invertStrings: false,
  leftHanded: false,
};

export interface BoardSigns {
  along: 1 | -1;
  across: 1 | -1;
}

export interface BoardPoint {
  x: number;
  y: number;
}

const nutAlong = 9;
const neckLength = 88.5;

/** Along position of every fret wire, the nut (f = 0) at 9 and fret 21 at 97.5. */
export const fretLine: readonly number[] = Array.from(
  { length: fretCount + 1 },
  (_, f) => nutAlong + (neckLength * fretDistance(f)) / fretDistance(fretCount),
);

/** Where fret f is played: between its wires; the open-string spot sits on the headstock side of the nut. */
export const fretMiddle: readonly number[] = fretLine.map((line, f) =>
  f === 0 ? 5.5 : (fretLine[f - 1] + line) / 2,
);

export const landmarkFrets: ReadonlySet<number> = new Set([3, 5, 7, 9, 12, 15, 17, 19, 21]);

/** Across position of string s (0 = E) at along x: the strings fan out from 13.5 apart at the nut to 18.5 at the body end. */
export function stringAcross(string: number, along: number): number {
  return 50 + (1.5 - string) * (13.5 + (5 * (along - nutAlong)) / neckLength);
}

/** The display signs of an orientation: a left-handed vertical board mirrors the strings rather than the frets. */
export function boardOrientation(settings: OrientationSettings): BoardSigns {
  const vertical = settings.orientation === 'vertical';
  return {
    along: !vertical && settings.leftHanded ? -1 : 1,
    across: settings.invertStrings === (vertical && settings.leftHanded) ? 1 : -1,
  };
}

/** Display point (percent) of a stopped or open string, placed just behind the fret wire where a finger presses. */
export function markerPoint(
  string: number,
  fret: number,
  settings: OrientationSettings = canonicalOrientation,
): BoardPoint {
  const r = fret === 0 ? fretMiddle[0] : 0.65 * fretMiddle[fret] + 0.35 * fretLine[fret];
  const c = stringAcross(string, r);
  const signs = boardOrientation(settings);
  const o = 50 + (r - 50) * signs.along;
  const a = 50 + (c - 50) * signs.across;
  return settings.orientation === 'vertical' ? { x: 100 - a, y: o } : { x: o, y: a };
}

// Which positions the look-ahead overlay shows: the distinct positions that start within a
// wall-clock window after the playhead, wrapping from an enabled loop's end to its start.

import { noteIndexAt, type Note, type Position } from '../../model/bass-model';
import { fretLine, fretCount, markerPoint, type NeckOrientation } from './fretboard-geometry';
import type { Loop } from '../../model/loop';

export interface LookAheadEntry {
  position: Position;
  /** Track seconds from now until the note starts. */
  delay: number;
}

export const maxLookAheadEntries = 5;
// Keeps the note that starts exactly at t (the current note) and the loop end itself out of the window.
const edge = 1e-6;

/**
 * The entries of one frame, in a list kept from frame to frame: `count` of them are this frame's, and
 * their objects are used again on the next frame, so playing makes no garbage here.
 */
export interface LookAheadList {
  entries: LookAheadEntry[];
  count: number;
}

export function createLookAheadList(): LookAheadList {
  return { entries: [], count: 0 };
}

function seen(list: LookAheadList, position: Position): boolean {
  for (let k = 0; k < list.count; k += 1) {
    const shown = list.entries[k]!.position;
    if (shown.string === position.string && shown.fret === position.fret) return true;
  }
  return false;
}

function collect(
  list: LookAheadList,
  notes: readonly Note[],
  positions: readonly (Position | undefined)[],
  from: number,
  to: number,
  origin: number,
): void {
  for (let i = noteIndexAt(notes, from); i < notes.length && list.count < maxLookAheadEntries; i += 1) {
    const note = notes[i];
    if (note.start > to) break;
    if (note.start < from) continue;
    const position = positions[i];
    if (!position || seen(list, position)) continue;
    const entry = list.entries[list.count];
    if (entry) {
      entry.position = position;
      entry.delay = note.start - origin;
    } else list.entries.push({ position, delay: note.start - origin });
    list.count += 1;
  }
}

/** Fills `list` with the entries for track time t (see collectLookAhead). */
export function collectLookAheadInto(
  list: LookAheadList,
  notes: readonly Note[],
  positions: readonly (Position | undefined)[],
  t: number,
  horizon: number,
  loop: Loop | null,
): void {
  list.count = 0;
  const end = t + horizon;
  const inLoop = !!loop && loop.enabled && loop.start <= t && t < loop.end;
  collect(list, notes, positions, t + edge, inLoop ? Math.min(end, loop!.end - edge) : end, t);
  if (inLoop && end >= loop!.end) {
    const wrapped = loop!.start + (end - loop!.end);
    collect(list, notes, positions, loop!.start, Math.min(loop!.end - edge, wrapped), t - loop!.end + loop!.start);
  }
}

/** Entries for track time t; the horizon is the wall-clock window turned into track seconds by the tempo factor. */
export function collectLookAhead(
  notes: readonly Note[],
  positions: readonly (Position | undefined)[],
  t: number,
  horizon: number,
  loop: Loop | null,
): LookAheadEntry[] {
  const list = createLookAheadList();
  collectLookAheadInto(list, notes, positions, t, horizon, loop);
  return list.entries.slice(0, list.count);
}

export interface SpotLook {
  opacity: number;
  ghostSize: number;
}

/** How near a spot's note is: 0 at the window's far edge (or beyond), 1 when it starts now. */
export function spotCloseness(delay: number, horizon: number): number {
  return 1 - Math.min(1, horizon > 0 ? delay / horizon : 1);
}

export const spotOpacity = (closeness: number): number => 0.14 + 0.51 * closeness;
export const spotSize = (closeness: number): number => 0.62 + 0.38 * closeness;

/** Spots fade in and grow as their note approaches. */
export function spotLook(delay: number, horizon: number): SpotLook {
  const closeness = spotCloseness(delay, horizon);
  return { opacity: spotOpacity(closeness), ghostSize: spotSize(closeness) };
}

export interface HandPath {
  /** Compared between frames so the drawings are rewritten only when something moved. */
  key: string;
  points: Position[];
  /** The four frets the hand covers, from the wire before the anchor fret. */
  boxStart: number;
  boxLength: number;
  hasBox: boolean;
}

/** The path through the first `count` entries' first three positions (a reused list holds more). */
export function handPath(entries: readonly LookAheadEntry[], current: Position | null, count = entries.length): HandPath {
  const next = entries.slice(0, Math.min(3, count)).map((e) => e.position);
  const fretted = next.find((p) => p.fret > 0);
  const boxStart = fretted ? fretLine[fretted.anchor - 1] : 0;
  const boxLength = fretted ? fretLine[Math.min(fretCount, fretted.anchor + 3)] - boxStart : 0;
  const points = current && next.length > 0 ? [current, ...next] : next;
  const key = `${points.map((p) => `${p.string}/${p.fret}`).join(' ')}/${boxStart}/${boxLength}`;
  return { key, points, boxStart, boxLength, hasBox: !!fretted };
}

/**
 * A position's string and fret in one whole number below 256 (0 for none), so that four of them fit
 * side by side in `handPathCode`; not a number for an unusual one.
 */
function placeCode(position: Position | null): number {
  if (!position) return 0;
  const { string, fret } = position;
  const usual = Number.isInteger(string) && Number.isInteger(fret) && string >= 0 && string < 6 && fret >= 0 && fret < 32;
  return usual ? 1 + string * 32 + fret : Number.NaN;
}

/**
 * What `handPath` draws for the same arguments, as one whole number: two calls that give the same
 * number give the same points and box. Not a number where a position is unusual. Telling a path
 * this way makes no text, as the path's own key does.
 */
export function handPathCode(entries: readonly LookAheadEntry[], current: Position | null, count = entries.length): number {
  const shown = Math.min(3, count);
  let code = 0;
  let anchor = 0;
  for (let k = shown - 1; k >= 0; k -= 1) {
    const position = entries[k]!.position;
    code = code * 256 + placeCode(position);
    if (position.fret > 0) anchor = position.anchor;
  }
  code = code * 256 + (shown > 0 ? placeCode(current) : 0);
  const anchorUsual = Number.isInteger(anchor) && anchor >= 0 && anchor < 64;
  return anchorUsual ? code + 2 ** 32 * anchor : Number.NaN;
}

/** Polyline points of the path for one drawing; each drawing is mirrored by the style rules like the neck outline. */
export function pathPoints(points: readonly Position[], orientation: NeckOrientation): string {
  return points
    .map((p) => {
      const point = markerPoint(p.string, p.fret, { orientation, invertStrings: false, leftHanded: false });
      return `${point.x},${point.y}`;
    })
    .join(' ');
}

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

function collect(
  entries: LookAheadEntry[],
  notes: readonly Note[],
  positions: readonly (Position | undefined)[],
  from: number,
  to: number,
  origin: number,
): void {
  for (let i = noteIndexAt(notes, from); i < notes.length && entries.length < maxLookAheadEntries; i += 1) {
    const note = notes[i];
    if (note.start > to) break;
    if (note.start < from) continue;
    const position = positions[i];
    if (!position) continue;
    if (entries.some((e) => e.position.string === position.string && e.position.fret === position.fret)) continue;
    entries.push({ position, delay: note.start - origin });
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
  const entries: LookAheadEntry[] = [];
  const end = t + horizon;
  const inLoop = !!loop && loop.enabled && loop.start <= t && t < loop.end;
  collect(entries, notes, positions, t + edge, inLoop ? Math.min(end, loop!.end - edge) : end, t);
  if (inLoop && end >= loop!.end) {
    const wrapped = loop!.start + (end - loop!.end);
    collect(entries, notes, positions, loop!.start, Math.min(loop!.end - edge, wrapped), t - loop!.end + loop!.start);
  }
  return entries;
}

export interface SpotLook {
  opacity: number;
  ghostSize: number;
}

/** Spots fade in and grow as their note approaches. */
export function spotLook(delay: number, horizon: number): SpotLook {
  const closeness = 1 - Math.min(1, horizon > 0 ? delay / horizon : 1);
  return { opacity: 0.14 + 0.51 * closeness, ghostSize: 0.62 + 0.38 * closeness };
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

export function handPath(entries: readonly LookAheadEntry[], current: Position | null): HandPath {
  const next = entries.slice(0, 3).map((e) => e.position);
  const fretted = next.find((p) => p.fret > 0);
  const boxStart = fretted ? fretLine[fretted.anchor - 1] : 0;
  const boxLength = fretted ? fretLine[Math.min(fretCount, fretted.anchor + 3)] - boxStart : 0;
  const points = current && next.length > 0 ? [current, ...next] : next;
  const key = `${points.map((p) => `${p.string}/${p.fret}`).join(' ')}/${boxStart}/${boxLength}`;
  return { key, points, boxStart, boxLength, hasBox: !!fretted };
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

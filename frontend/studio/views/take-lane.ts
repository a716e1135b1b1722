// The notes the user played, kept so that a new pass over a passage replaces what was played there.

import type { Loop } from '../../model/loop';

export type TakeResult = 'match' | 'miss' | 'unscored';

/** A played note as the practice log records it; the lane reads only these fields. */
export interface Take {
  time?: number;
  midi: number;
  cents: number;
  /** The guide note sounding when it was played; absent when there was none. */
  expected?: number;
}

export function takeResult(take: Take): TakeResult {
  if (take.expected === undefined) return 'unscored';
  return take.midi === take.expected ? 'match' : 'miss';
}

export interface TakeList {
  takes: Take[];
  lastTime: number | null;
}

export const maxKeptTakes = 320;
// Takes closer than this to a new one are the same note played again.
const sameNoteSeconds = 0.09;
const loopMargin = 0.05;

export function emptyTakes(): TakeList {
  return { takes: [], lastTime: null };
}

/** Adds a played note; takes without a time are ignored. */
export function addTakeTo(list: TakeList, take: Take, keepHistory: boolean, loop: Loop | null): TakeList {
  const t = take.time;
  if (typeof t !== 'number' || !Number.isFinite(t)) return list;
  let takes = list.takes;
  const apart = (other: Take) => Math.abs((other.time as number) - t) >= sameNoteSeconds;
  if (keepHistory) {
    if (takes.length >= maxKeptTakes) takes = takes.slice(takes.length - (maxKeptTakes - 1));
  } else if (loop && loop.enabled && t >= loop.start - loopMargin && t <= loop.end + loopMargin) {
    if (list.lastTime !== null && t + 0.15 < list.lastTime) takes = [];
    else {
      takes = takes.filter(
        (o) => (o.time as number) >= loop.start - loopMargin && (o.time as number) <= loop.end + loopMargin && apart(o),
      );
    }
  } else if (list.lastTime !== null && t + 0.25 < list.lastTime) takes = [];
  else takes = takes.filter(apart);
  return { takes: [...takes, take], lastTime: t };
}

/** Whether a frame at t cleared the lane because playback wrapped round an enabled loop. */
export function loopWrapped(loop: Loop | null, previous: number, t: number): boolean {
  return !!loop && loop.enabled && t < previous - 0.15 && t >= loop.start - loopMargin && t <= loop.end;
}

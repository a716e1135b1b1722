// The beat grid: a steady four-beat grid fitted to four taps, used for beat lines, snapping and loop jumps.

export interface BeatGrid {
  anchorTime: number;
  beatSeconds: number;
  beatsPerBar: 4;
}

export interface BeatLine {
  index: number;
  time: number;
  barStart: boolean;
}

/** 240 BPM. */
export const minBeatSeconds = 60 / 240;
/** 35 BPM. */
export const maxBeatSeconds = 60 / 35;
/** Above this many beats in a window only bar lines are drawn. */
export const maxBeatsPerWindow = 160;
export const maxBeatLines = 512;

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function isValidBeatGrid(value: unknown, duration: number): value is BeatGrid {
  if (typeof value !== 'object' || value === null) return false;
  const grid = value as Record<string, unknown>;
  const { anchorTime, beatSeconds } = grid;
  return (
    isFiniteNumber(anchorTime) &&
    anchorTime >= 0 &&
    anchorTime <= duration + 0.002 &&
    isFiniteNumber(beatSeconds) &&
    beatSeconds >= minBeatSeconds &&
    beatSeconds <= maxBeatSeconds &&
    grid.beatsPerBar === 4
  );
}

/** Least-squares fit of the four earliest taps to beats 0..3; none when the taps are unusable. */
export function gridFromTaps(times: readonly number[]): BeatGrid | null {
  const sorted = [...times].sort((a, b) => a - b);
  if (sorted.some((t) => !Number.isFinite(t) || t < 0)) return null;
  if (sorted.length < 4) return null;
  const [t0, t1, t2, t3] = sorted;
  if (t3 <= t0) return null;
  const beat = (-1.5 * t0 - 0.5 * t1 + 0.5 * t2 + 1.5 * t3) / 5;
  if (!Number.isFinite(beat) || beat < minBeatSeconds || beat > maxBeatSeconds) return null;
  const mean = (t0 + t1 + t2 + t3) / 4;
  return { anchorTime: Math.max(0, mean - 1.5 * beat), beatSeconds: beat, beatsPerBar: 4 };
}

export function gridBpm(grid: BeatGrid): number {
  return 60 / grid.beatSeconds;
}

export function beatTime(grid: BeatGrid, k: number): number {
  return grid.anchorTime + k * grid.beatSeconds;
}

/** Beat number nearest to t; halves round up. */
export function nearestBeat(grid: BeatGrid, t: number): number {
  return Math.floor((t - grid.anchorTime) / grid.beatSeconds + 0.5);
}

export function snapToBeat(grid: BeatGrid, t: number, limit: number): number {
  return Math.min(limit, Math.max(0, beatTime(grid, nearestBeat(grid, t))));
}

function isBarStart(k: number): boolean {
  return ((k % 4) + 4) % 4 === 0;
}

/** The lines of window [from, to]: every beat, or only bar lines when more than 160 beats fall in it. */
export function beatLines(grid: BeatGrid, from: number, to: number): BeatLine[] {
  const lines: BeatLine[] = [];
  if (!(to > from) || !(grid.beatSeconds > 0)) return lines;
  const first = Math.ceil((from - grid.anchorTime) / grid.beatSeconds);
  const last = Math.floor((to - grid.anchorTime) / grid.beatSeconds);
  if (!(last >= first)) return lines;
  const barsOnly = last - first + 1 > maxBeatsPerWindow;
  const step = barsOnly ? 4 : 1;
  // `+ 0` turns a -0 from ceil into 0 so the first index prints and compares as a plain zero.
  const begin = (barsOnly ? Math.ceil(first / 4) * 4 : first) + 0;
  for (let k = begin; k <= last && lines.length < maxBeatLines; k += step) {
    const time = beatTime(grid, k);
    if (time < 0) continue;
    lines.push({ index: k, time, barStart: isBarStart(k) });
  }
  return lines;
}

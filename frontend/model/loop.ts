// The practice loop: a range of the track that playback repeats while it is enabled.

import { beatTime, nearestBeat, type BeatGrid } from './beat-grid';
import { clamp } from './clamp';

export interface Loop {
  start: number;
  end: number;
  enabled: boolean;
}

export interface LoopRange {
  start: number;
  end: number;
}

export const minLoopSeconds = 0.1;
// Slightly under 0.1 s so a loop of exactly 0.1 s survives rounding in stored project files.
const validLoopSeconds = 0.099999999;

export function isValidLoop(value: unknown, duration: number): value is Loop {
  if (typeof value !== 'object' || value === null) return false;
  const { start, end, enabled } = value as Record<string, unknown>;
  return (
    typeof enabled === 'boolean' &&
    typeof start === 'number' &&
    typeof end === 'number' &&
    start >= 0 &&
    end <= duration &&
    end - start >= validLoopSeconds
  );
}

/** A usable tempo for jumps: anything missing, non-finite or not positive counts as 120 BPM. */
export function jumpTempo(bpm: number | undefined | null): number {
  return typeof bpm === 'number' && Number.isFinite(bpm) && bpm > 0 ? bpm : 120;
}

/** Moves a loop by n beats; with a grid the new start lands on a beat. The caller adds `enabled`. */
export function jumpLoop(
  loop: LoopRange,
  direction: -1 | 1,
  beats: number,
  duration: number,
  grid: BeatGrid | null,
  bpm = 120,
): LoopRange {
  const length = clamp(loop.end - loop.start, 0, duration);
  const latestStart = Math.max(0, duration - length);
  const target = grid
    ? beatTime(grid, nearestBeat(grid, loop.start) + direction * beats)
    : loop.start + (direction * beats * 60) / jumpTempo(bpm);
  const start = clamp(target, 0, latestStart);
  return { start, end: Math.min(duration, start + length) };
}

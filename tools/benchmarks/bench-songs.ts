// The long songs the studio's benchmarks play: the 12-second fixtures repeated, at 44.1 kHz 16-bit.
import { execFileSync } from 'node:child_process';
import { fixtureSong } from '../../e2e/harness/fixtures';

/** A 5-minute full song (modern_motion's mix 25 times) written to `path`. */
export function writeFiveMinuteSong(path: string): void {
  execFileSync('sox', [fixtureSong('modern_motion', 'mix.wav'), '-b', '16', path, 'rate', '44100', 'repeat', '24']);
}

/** A 12-minute bass track (run_for_your_life's bass 60 times) written to `path`. */
export function writeTwelveMinuteBass(path: string): void {
  execFileSync('sox', [fixtureSong('run_for_your_life', 'bass.wav'), '-b', '16', path, 'rate', '44100', 'repeat', '59']);
}

export const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

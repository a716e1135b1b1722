// Benchmark of the transcription worker's jobs on 12-minute material at 8,000 Hz: a song fixture
// tiled to 720 s (stereo bass with its kick stem for the bass job, the full mix for the inspect job).
// Each job runs three times on fresh copies; the figures are the medians.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { runBassJob, runInspectJob } from '../../frontend/analysis/transcribe-job';
import { fixtureSong } from '../../frontend/testing/fixtures-folder';
import { readAnalysisWav, toolRate } from '../transcribe-files';

const seconds = 720;

function tile(channel: Float32Array, length: number): Float32Array {
  const out = new Float32Array(length);
  for (let at = 0; at < length; at += channel.length) out.set(channel.subarray(0, Math.min(channel.length, length - at)), at);
  return out;
}

function timed(run: (mark: (stage: string) => void) => void): { total: number; stages: [string, number][] } {
  const stages: [string, number][] = [];
  const start = performance.now();
  let last = start;
  run((stage) => {
    const now = performance.now();
    stages.push([stage, (now - last) / 1000]);
    last = now;
  });
  return { total: (performance.now() - start) / 1000, stages };
}

const runs = 3;

function median(values: number[]): number {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

/** Median seconds per stage and in all over `runs` runs, each on inputs made fresh outside the timing. */
function medianOf<T>(fresh: () => T, run: (input: T, mark: (stage: string) => void) => void) {
  const results = Array.from({ length: runs }, () => {
    const input = fresh();
    return timed((mark) => run(input, mark));
  });
  const stages = results[0].stages.map(([stage], i): [string, number] => [stage, median(results.map((r) => r.stages[i][1]))]);
  return { total: median(results.map((r) => r.total)), stages };
}

function main(): void {
  const song = fixtureSong('run_for_your_life');
  const work = mkdtempSync(join(tmpdir(), 'velkor-bench-'));
  try {
    const load = (part: string) => {
      const out = join(work, `${part}.wav`);
      execFileSync('sox', [join(song, `${part}.wav`), '-r', String(toolRate), out]);
      return readAnalysisWav(out).channels.map((c) => tile(c, seconds * toolRate));
    };
    const bass = load('bass');
    const kick = load('kick');
    const mix = load('mix');

    // The bass job removes kick bleed from its channels in place, as the worker may.
    const bassJob = medianOf(
      () => bass.map((c) => c.slice()),
      (channels, mark) => runBassJob({ channels, sampleRate: toolRate, kickChannels: kick }, mark),
    );
    const bins = seconds * 400;
    const inspectJob = medianOf(
      () => mix,
      (channels, mark) => runInspectJob({ channels, sampleRate: toolRate, inspectKick: true, peakBins: bins }, mark),
    );

    for (const [stage, s] of bassJob.stages) console.log(`bass_job_${stage.replaceAll(' ', '_')}_s: ${s.toFixed(3)}`);
    console.log(`bass_job_12min_s: ${bassJob.total.toFixed(3)}`);
    for (const [stage, s] of inspectJob.stages) console.log(`inspect_job_${stage.replaceAll(' ', '_')}_s: ${s.toFixed(3)}`);
    console.log(`inspect_job_12min_s: ${inspectJob.total.toFixed(3)}`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

main();

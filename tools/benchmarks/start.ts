// Cold starts of the real app under the test display: from the launch of the binary to the first
// frame of its window in the studio's colours (`first_paint_ms`) and to the studio's ready mark
// (`ready_ms`), medians of five starts, each in a fresh data folder. The five share one cache
// folder, made empty for the run, as a user's starts share theirs: the first start builds what
// the engine caches there (GStreamer's plugin registry, compiled shaders), which a user's first
// launch ever pays once; its ready figure is printed on its own (`first_start_ready_ms`). Frames
// are grabbed from the X display by window-frames.py while the app starts; a frame with more than
// a quarter of light pixels is a light frame (`light_frames`, over all five starts: it should be 0).
// Usage: start.ts [--binary PATH] (another build of the app, for a before/after comparison)

import { spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appBinary, repositoryRoot } from '../../e2e/harness/app';
import { startSession } from '../../e2e/harness/webkit-driver';

const runs = 5;
const binaryFlag = process.argv.indexOf('--binary');
const binary = binaryFlag >= 0 ? process.argv[binaryFlag + 1]! : appBinary;

interface Frame {
  at: number;
  light: number;
  ground: number;
}

interface Start {
  firstPaintMs: number;
  readyMs: number;
  lightFrames: number;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function coldStart(cache: string): Promise<Start> {
  const folder = mkdtempSync(join(tmpdir(), 'velkor-bench-start-'));
  // The driver starts this stamp first, so that the launch is timed from the binary's own start.
  const stamp = join(folder, 'launched');
  const launcher = join(folder, 'vel-kor');
  writeFileSync(launcher, `#!/bin/sh\ndate +%s%3N > '${stamp}'\nexec '${binary}' "$@"\n`);
  chmodSync(launcher, 0o755);
  const grabber = spawn('/usr/bin/python3', [join(repositoryRoot, 'tools', 'benchmarks', 'window-frames.py'), 'VEL-KOR', '180'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let grabbed = '';
  grabber.stdout.on('data', (chunk) => (grabbed += chunk));
  try {
    const { session, close } = await startSession({
      binary: launcher,
      env: {
        XDG_DATA_HOME: join(folder, 'data'),
        XDG_CACHE_HOME: cache,
        GSETTINGS_BACKEND: 'memory',
      },
    });
    let readyAt = 0;
    const deadline = Date.now() + 150_000;
    while (!readyAt && Date.now() < deadline) {
      readyAt = await session
        .executeScript("return document.documentElement.dataset.ready === 'true' ? Date.now() : 0", [])
        .then((value) => Number(value))
        .catch(() => 0);
      if (!readyAt) await new Promise((resolve) => setTimeout(resolve, 10));
    }
    if (!readyAt) throw new Error('the studio did not get ready');
    // Until the window shows the studio (it may paint after the mark under load), and a little
    // longer, so that a light frame just after it is seen too.
    const isStudio = (frame: Frame) => frame.ground >= 0.5 && frame.light <= 0.25;
    const frames = () =>
      grabbed
        .split('\n')
        .filter(Boolean)
        .map((line) => JSON.parse(line) as Frame);
    const paintDeadline = Date.now() + 20_000;
    while (!frames().some(isStudio) && Date.now() < paintDeadline) await new Promise((resolve) => setTimeout(resolve, 100));
    await new Promise((resolve) => setTimeout(resolve, 500));
    grabber.kill();
    await close();
    const launched = Number(readFileSync(stamp, 'utf8'));
    const seen = frames();
    const firstStudio = seen.find(isStudio);
    if (!firstStudio) throw new Error(`no frame in the studio's colours among ${seen.length}`);
    return {
      firstPaintMs: firstStudio.at - launched,
      readyMs: readyAt - launched,
      lightFrames: seen.filter((frame) => frame.light > 0.25).length,
    };
  } finally {
    grabber.kill();
    rmSync(folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

const starts: Start[] = [];
const cache = mkdtempSync(join(tmpdir(), 'velkor-bench-start-cache-'));
try {
  for (let run = 0; run < runs; run += 1) {
    const start = await coldStart(cache);
    console.error(`start ${run + 1}: first paint ${start.firstPaintMs.toFixed(0)} ms, ready ${start.readyMs.toFixed(0)} ms, light frames ${start.lightFrames}`);
    starts.push(start);
  }
} finally {
  rmSync(cache, { recursive: true, force: true });
}
console.log(`first_paint_ms: ${median(starts.map((start) => start.firstPaintMs)).toFixed(0)}`);
console.log(`ready_ms: ${median(starts.map((start) => start.readyMs)).toFixed(0)}`);
console.log(`light_frames: ${starts.reduce((sum, start) => sum + start.lightFrames, 0)}`);
console.log(`first_start_ready_ms: ${starts[0]!.readyMs.toFixed(0)}`);

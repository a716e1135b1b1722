// The resting studio's figures of ./bench studio, measured in the running app with the demo loaded
// and the input closed (no gesture reaches the page; the clicks are dispatched, not pointed):
// - idle_cpu_percent: the web process's CPU in percent of one core over 10 s at rest, from 2 s
//   after the output went to sleep (the start-up paint and the output's warm-up are long over);
//   idle_cpu_audio_percent: the share of the threads that render and carry audio.
// - play_start_ms: from a click on Play to the first sound leaving the time-stretch node, after
//   that rest; play_start_soon_ms: the same after a pause of 1 s; play_start_pointer_ms: after a
//   rest as long, 0.8 s after the pointer moved (a user reaching for Play). All include the node's
//   latency.
import { join } from 'node:path';
import { launchApp, type RunningApp } from '../../e2e/harness/app';
import { sampleCpu, webProcessId } from '../../e2e/harness/process-cpu';
import { tapStretch } from '../../e2e/harness/stretch-tap';
import { idleSuspendMs } from '../../frontend/studio/page-services';

// The rest starts once the output has gone to sleep.
const settleMs = idleSuspendMs + 2000;
const restSeconds = 10;
const audioThreads = /AudioWorklet|webaudio|threaded-ml/;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Clicks Play and returns the milliseconds until the stretch node's output carries sound. */
function playStart(app: RunningApp): Promise<number> {
  return app.run<number>(`
    const tap = window.__stretchTap;
    const t0 = performance.now();
    document.getElementById('play').dispatchEvent(new MouseEvent('click', { bubbles: false }));
    const samples = new Float32Array(16384);
    while (performance.now() - t0 < 6000) {
      if (tap.analyser) {
        tap.analyser.getFloatTimeDomainData(samples);
        if (samples.some((x) => Math.abs(x) > 0.01)) return performance.now() - t0;
      }
      await new Promise((resolve) => setTimeout(resolve, 4));
    }
    throw new Error('no sound within 6 s of Play');`);
}

const pauseAtStart = `
  document.getElementById('play').dispatchEvent(new MouseEvent('click', { bubbles: false }));
  const seek = document.getElementById('seek');
  seek.value = '0';
  seek.dispatchEvent(new Event('input'));`;

export async function benchIdle(): Promise<Record<string, number>> {
  const app = await launchApp();
  try {
    const pid = webProcessId(join(app.dataHome, 'data'));
    await sleep(settleMs);
    const rest = await sampleCpu(pid, restSeconds);
    const audio = rest.threads.filter(([name]) => audioThreads.test(name)).reduce((sum, [, percent]) => sum + percent, 0);
    await app.run(tapStretch);
    const afterRest = await playStart(app);
    await sleep(1000);
    await app.run(pauseAtStart);
    await sleep(1000);
    const soon = await playStart(app);
    await app.run(pauseAtStart);
    await sleep(settleMs);
    await app.run(`window.dispatchEvent(new PointerEvent('pointermove'));`);
    await sleep(800);
    const pointer = await playStart(app);
    await app.run(pauseAtStart);
    return {
      idle_cpu_percent: rest.percent,
      idle_cpu_audio_percent: audio,
      play_start_ms: afterRest,
      play_start_soon_ms: soon,
      play_start_pointer_ms: pointer,
    };
  } finally {
    await app.close();
  }
}

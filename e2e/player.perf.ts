// ./bench player: the studio player in the real engine with a fixture song. Long playback on a
// 0.1 s and a 10 s loop (slices started later than the 2 ms late limit), seek latency (setting
// `currentTime` until the first clock point) and the web process's memory after 200 random seeks
// and after 200 more.
import { readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { afterAll, beforeAll, it } from 'vitest';
import { appBinary, launchApp, type RunningApp } from './harness/app';
import { fixtureBase64, playbackScript } from './playback-bundle';

const song = 'modern_motion';
const playSeconds = Number(process.env.VELKOR_BENCH_PLAY_SECONDS ?? 300);
const seeks = Number(process.env.VELKOR_BENCH_SEEKS ?? 200);
const figures: Record<string, number | string> = {};

let app: RunningApp;
beforeAll(async () => {
  app = await launchApp();
  const script = await playbackScript();
  await app.run(
    `${script};
    const P = __velkorPlayback;
    const blob = (b64) => new Blob([Uint8Array.fromBase64(b64)], { type: 'audio/wav' });
    const player = new P.StudioPlayer({ context: P.contextFactory(AudioContext)(), wallClock: () => performance.now() });
    const errors = [];
    player.addEventListener('error', () => errors.push('error'));
    player.addEventListener('ended', () => errors.push('ended'));
    const [mix, bass] = await Promise.all([player.clip(blob(arguments[0])), player.clip(blob(arguments[1]))]);
    player.load({ ...P.emptyPlayerSources(), full: { clip: mix, kick: null }, bass, subtract: true }, undefined, 12);
    player.mix(P.defaultMixer(), false);
    window.__velkorBench = { player, errors };`,
    fixtureBase64(`songs/${song}/mix.wav`),
    fixtureBase64(`songs/${song}/bass.wav`),
  );
});
afterAll(async () => {
  const out = process.env.VELKOR_BENCH_OUT;
  if (out) writeFileSync(out, JSON.stringify(figures));
  await app?.close();
});

/** This app's web processes (WebKit gives the page no heap figure, so memory is read from /proc). */
function webProcesses(): string[] {
  const found: string[] = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      if (!name.startsWith('WebKitWebProces')) continue;
      const parent = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]!;
      if (readlinkSync(`/proc/${parent}/exe`) === appBinary) found.push(pid);
    } catch {
      // a process that went away meanwhile
    }
  }
  return found;
}

function webProcessRssMb(): number {
  let total = 0;
  for (const pid of webProcesses()) {
    const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    total += Number(rss?.[1] ?? 0) / 1024;
  }
  return total;
}

/** CPU seconds (user and system) the web processes have used so far. */
function webProcessCpuSeconds(): number {
  let ticks = 0;
  for (const pid of webProcesses()) {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    ticks += Number(fields[11]) + Number(fields[12]);
  }
  return ticks / 100;
}

async function playLoop(name: string, loop: { start: number; end: number }): Promise<void> {
  await app.run(
    `const { player } = window.__velkorBench;
    player.setLoop(arguments[0]);
    player.currentTime = arguments[0].start;
    player.lateSlices = 0;
    await player.play();`,
    loop,
  );
  const started = Date.now();
  const cpu = webProcessCpuSeconds();
  // The first sound to reach the output holds WebKit's audio clock up for up to about a second
  // and then lets it jump; what that makes late is counted apart from the steady state.
  await app.run(`await new Promise((resolve) => setTimeout(resolve, 5000));`);
  const afterStart = await app.run<number>(`return window.__velkorBench.player.lateSlices;`);
  while (Date.now() - started < playSeconds * 1000) {
    const wait = Math.min(20_000, playSeconds * 1000 - (Date.now() - started));
    await app.run(`await new Promise((resolve) => setTimeout(resolve, arguments[0]));`, Math.max(0, wait));
  }
  const cpuPercent = (100 * (webProcessCpuSeconds() - cpu)) / ((Date.now() - started) / 1000);
  const result = await app.run<{ late: number; paused: boolean; errors: string[]; time: number }>(
    `const { player, errors } = window.__velkorBench;
    const result = { late: player.lateSlices, paused: player.paused, errors: [...errors], time: player.currentTime };
    player.pause();
    player.setLoop(undefined);
    return result;`,
  );
  figures[`${name}_late_slices`] = result.late;
  figures[`${name}_late_slices_first_5s`] = afterStart;
  figures[`${name}_still_playing`] = result.paused ? 'no' : 'yes';
  figures[`${name}_errors`] = result.errors.length;
  figures[`${name}_web_process_cpu_percent`] = cpuPercent.toFixed(1);
  figures[`${name}_seconds`] = Math.round((Date.now() - started) / 1000);
}

it('plays a 0.1 s loop', async () => {
  await playLoop('loop_0_1s', { start: 5.0, end: 5.1 });
});

it('plays a 10 s loop', async () => {
  await playLoop('loop_10s', { start: 1, end: 11 });
});

/**
 * The web processes' resident memory with the player paused, taken the same way before and after
 * the seeks: after 5 s at rest, the least of five readings a second apart (WebKit returns freed
 * pages to the system a while after its collections, so single readings scatter by 10 MB or more).
 */
async function restingRssMb(): Promise<number> {
  await app.run(`window.__velkorBench.player.pause(); await new Promise((resolve) => setTimeout(resolve, 5000));`);
  let least = Infinity;
  for (let i = 0; i < 5; i++) {
    least = Math.min(least, webProcessRssMb());
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
  return least;
}

/** `count` random seeks while playing, each timed from setting `currentTime` to the first clock point. */
async function randomSeeks(count: number): Promise<number[]> {
  await app.run(`const { player } = window.__velkorBench; player.currentTime = 0; await player.play();`);
  await app.run(`await new Promise((resolve) => setTimeout(resolve, 2000));`);
  const latencies: number[] = [];
  for (let done = 0; done < count; done += 20) {
    const batch = await app.run<number[]>(
      `const { player } = window.__velkorBench;
      const out = [];
      for (let i = 0; i < arguments[0]; i++) {
        await new Promise((resolve) => setTimeout(resolve, 50 + Math.random() * 250));
        // A seek near the end may have run into the end of the track: a seek while stopped starts
        // nothing, so play again first (not timed).
        if (player.paused) {
          window.__velkorBench.replays++;
          await player.play();
          while (player.seeking) await new Promise((resolve) => setTimeout(resolve, 0));
        }
        const t0 = performance.now();
        player.currentTime = Math.random() * 11.9;
        while (player.seeking) await new Promise((resolve) => setTimeout(resolve, 0));
        out.push(performance.now() - t0);
      }
      return out;`,
      Math.min(20, count - done),
    );
    latencies.push(...batch);
  }
  return latencies;
}

it('seeks at random while playing', async () => {
  await app.run(`window.__velkorBench.replays = 0;`);
  const before = await restingRssMb();
  const latencies = await randomSeeks(seeks);
  const after = await restingRssMb();
  // A second round tells a one-time rise (caches, compiled code, the collector's heap size) from
  // memory that grows with every seek.
  await randomSeeks(seeks);
  const again = await restingRssMb();
  const sorted = [...latencies].sort((a, b) => a - b);
  const pct = (p: number) => sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)]!;
  figures.seeks = latencies.length;
  figures.seek_replays_after_end = await app.run<number>(`return window.__velkorBench.replays;`);
  figures.seek_latency_ms_p50 = pct(0.5).toFixed(1);
  figures.seek_latency_ms_p95 = pct(0.95).toFixed(1);
  figures.seek_latency_ms_max = sorted.at(-1)!.toFixed(1);
  figures.web_process_rss_mb = after.toFixed(1);
  figures.heap_growth_mb = (after - before).toFixed(1);
  figures.heap_growth_second_round_mb = (again - after).toFixed(1);
});

/** The web processes' CPU use over `seconds`, in percent of a core. */
async function cpuPercentOver(seconds: number): Promise<number> {
  const cpu = webProcessCpuSeconds();
  const started = Date.now();
  await app.run(`await new Promise((resolve) => setTimeout(resolve, arguments[0]));`, seconds * 1000);
  return (100 * (webProcessCpuSeconds() - cpu)) / ((Date.now() - started) / 1000);
}

it('rests', async () => {
  // What a paused player costs while its context runs (the engine renders the graph all the
  // time), against the same page with the context suspended.
  const seconds = Number(process.env.VELKOR_BENCH_IDLE_SECONDS ?? 20);
  await app.run(`window.__velkorBench.player.pause(); await new Promise((resolve) => setTimeout(resolve, 1000));`);
  figures.idle_web_process_cpu_percent = (await cpuPercentOver(seconds)).toFixed(1);
  await app.run(`await window.__velkorBench.player.context.suspend();`);
  figures.idle_suspended_web_process_cpu_percent = (await cpuPercentOver(seconds)).toFixed(1);
});

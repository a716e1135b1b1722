// The long-session memory figures of ./bench studio, in the real app: the web process's resident
// memory read every 10 s over `minutes` minutes (10 unless told), and its growth as the slope of a
// least-squares line over minutes 2 to the end (the first two minutes fill caches and pools).
// - loop_rss_mib_per_min: an 8 s loop of a separated 5-minute song played on and on. The studio opens
//   the audio input quietly at the first click, and under the test driver that is a mock microphone
//   whose hum the tuner reads all along; VELKOR_BENCH_LOOP_NO_INPUT=1 offers the app the system's
//   sources instead, of which the test display has none, so the loop plays with the input closed;
//   VELKOR_BENCH_LOOP_PLAYED=1 offers it a PulseAudio source into which a bass line is played all
//   along, as a user playing along with the loop.
// - tuner_rss_mib_per_min: the input open (Record off, the player paused) while a bass line is
//   played into a PulseAudio source that the page captures as its microphone.
// Beside each slope the memory at the start and at the end of the run.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, type RunningApp } from '../../e2e/harness/app';
import { importFile } from '../../e2e/harness/flow-steps';
import { residentMemory } from '../../e2e/harness/process-memory';
import { loadPulseSource, writeBassLine, type PlayedNote } from '../../e2e/harness/pulse-source';
import { click, waitFor } from '../../e2e/harness/studio-page';
import { pause, writeFiveMinuteSong } from './bench-songs';

const sampleSeconds = 10;
const settleMinutes = 2;
const loopSeconds = 8;

export interface MemoryReading {
  minutes: number;
  mib: number;
}
type Reading = MemoryReading;

/** The slope in MiB a minute of the readings from `settleMinutes` on (least squares). */
export function slopePerMinute(readings: readonly Reading[]): number {
  const used = readings.filter((r) => r.minutes >= settleMinutes);
  const n = used.length;
  if (n < 2) return Number.NaN;
  const mx = used.reduce((s, r) => s + r.minutes, 0) / n;
  const my = used.reduce((s, r) => s + r.mib, 0) / n;
  let sxy = 0;
  let sxx = 0;
  for (const r of used) {
    sxy += (r.minutes - mx) * (r.mib - my);
    sxx += (r.minutes - mx) ** 2;
  }
  return sxy / sxx;
}

/** Reads the web process's memory every 10 s for `minutes` minutes. */
async function watchMemory(app: RunningApp, minutes: number, label: string): Promise<Reading[]> {
  const data = join(app.dataHome, 'data');
  const began = Date.now();
  const readings: Reading[] = [];
  for (;;) {
    const elapsed = (Date.now() - began) / 60_000;
    readings.push({ minutes: elapsed, mib: residentMemory(data).webMiB });
    if (elapsed >= minutes) break;
    if (process.env.VELKOR_BENCH_TRACE) console.error(`${label} ${elapsed.toFixed(2)} min: ${readings.at(-1)!.mib} MiB`);
    await pause(sampleSeconds * 1000);
  }
  return readings;
}

function figures(prefix: string, readings: readonly Reading[]): Record<string, number> {
  return {
    [`${prefix}_rss_mib_per_min`]: slopePerMinute(readings),
    [`${prefix}_rss_start_mib`]: readings[0]!.mib,
    [`${prefix}_rss_end_mib`]: readings.at(-1)!.mib,
  };
}

/** Sets an 8 s loop from the start of the song: the loop key, then the B handle nudged into place. */
async function setEightSecondLoop(app: RunningApp): Promise<void> {
  await click(app, '#loop-toggle');
  await app.run(`
    const end = document.getElementById('loop-end');
    const at = (handle) => Number(/([0-9.]+) s$/.exec(handle.title)?.[1]);
    const start = document.getElementById('loop-start');
    for (let i = 0; i < 400; i++) {
      const length = at(end) - at(start);
      if (Math.abs(length - arguments[0]) < 0.03) return;
      const shift = Math.abs(length - arguments[0]) >= 0.5;
      const key = length > arguments[0] ? 'ArrowLeft' : 'ArrowRight';
      end.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey: shift, bubbles: true }));
    }
    throw new Error('the loop end did not move to ' + arguments[0] + ' s');`, loopSeconds);
}

/** Closes the input dialog; on a busy machine the driver now and then answers a script with an error. */
async function closeInputPanel(app: RunningApp): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    try {
      await app.session.executeScript(`document.getElementById('input-panel').close();`, []);
      return;
    } catch (error) {
      if (attempt === 3) throw error;
      await pause(1000);
    }
  }
}

/**
 * The app with `song` imported as the full mix. On a busy machine the open dialog now and then never
 * shows: the app is then started once more.
 */
async function launchWithSong(song: string, env: Record<string, string>): Promise<RunningApp> {
  for (let attempt = 1; ; attempt++) {
    const app = await launchApp({ startTimeoutMs: 300_000, env });
    try {
      await importFile(app, 'mix-file', song);
      return app;
    } catch (error) {
      await app.close();
      if (attempt === 2) throw error;
    }
  }
}

/** loop_rss_mib_per_min: an 8 s loop of a separated 5-minute song played for `minutes` minutes. */
export async function benchLoopMemory(minutes = 10): Promise<Record<string, number>> {
  const folder = mkdtempSync(join(tmpdir(), 'velkor-bench-loop-'));
  try {
    const song = join(folder, 'Song.wav');
    writeFiveMinuteSong(song);
    const played = Boolean(process.env.VELKOR_BENCH_LOOP_PLAYED);
    const source = played ? loadPulseSource('TestBass') : null;
    const wav = join(folder, 'bass-line.wav');
    if (played) writeBassLine(wav, bassLine);
    let feeding = played;
    const feed = (async () => {
      while (feeding) await source!.play(wav);
    })();
    const system = played || Boolean(process.env.VELKOR_BENCH_LOOP_NO_INPUT);
    const app = await launchWithSong(song, system ? { VELKOR_CAPTURE: 'system' } : {}).catch((error) => {
      feeding = false;
      source?.unload();
      throw error;
    });
    try {
      await click(app, '#separate-bass');
      await waitFor(app, `document.getElementById('separation-status').textContent === 'Bass-free backing ready.'`, 900_000);
      await setEightSecondLoop(app);
      // For finding what grows: VELKOR_BENCH_LOOP_HIDE lists selectors taken out of the page's layout,
      // and VELKOR_BENCH_LOOP_SCRIPT is a page script run just before playing (an async function body),
      // to turn off one piece at a time through switches a scratch build reads, with one build.
      const hidden = process.env.VELKOR_BENCH_LOOP_HIDE;
      if (hidden) {
        await app.run(`for (const element of document.querySelectorAll(arguments[0])) element.style.display = 'none';`, hidden);
      }
      const script = process.env.VELKOR_BENCH_LOOP_SCRIPT;
      if (script) await app.run(script);
      await click(app, '#play');
      await waitFor(app, `Number(document.getElementById('seek').value) > 0.5`, 60_000);
      const readings = await watchMemory(app, minutes, 'loop');
      const playing = await app.run<boolean>(`return document.getElementById('play').hasAttribute('data-playing')`);
      if (!playing) console.error('warning: the player stopped during the loop benchmark');
      const hearing = await app.run<boolean>(`return document.getElementById('tuner').hasAttribute('data-pitch')`);
      console.error(`the loop played with the input ${hearing ? 'open (the tuner read it)' : 'closed'}`);
      return figures('loop', readings);
    } finally {
      feeding = false;
      await feed;
      await app.close();
      source?.unload();
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// One minute of a bass line: a note every 0.6 s over the instrument's range, each a new attack.
const bassLine: PlayedNote[] = Array.from({ length: 100 }, (_, i) => ({
  midi: 28 + ((i * 7) % 25),
  start: 0.2 + i * 0.6,
  seconds: 0.5,
}));

/** tuner_rss_mib_per_min: `minutes` minutes of notes into the open input, Record off, paused. */
export async function benchTunerMemory(minutes = 10): Promise<Record<string, number>> {
  const folder = mkdtempSync(join(tmpdir(), 'velkor-bench-tuner-'));
  const wav = join(folder, 'bass-line.wav');
  writeBassLine(wav, bassLine);
  const capture = process.env.VELKOR_CAPTURE;
  process.env.VELKOR_CAPTURE = 'system';
  const source = loadPulseSource('TestBass');
  let feeding = true;
  try {
    const app = await launchApp({ startTimeoutMs: 300_000 });
    try {
      await click(app, '#open-input');
      await waitFor(app, `document.getElementById('input-status').textContent.startsWith('TestBass')`, 60_000);
      await closeInputPanel(app);
      const feed = (async () => {
        while (feeding) await source.play(wav);
      })();
      await waitFor(app, `document.getElementById('tuner').hasAttribute('data-pitch')`, 60_000);
      const readings = await watchMemory(app, minutes, 'tuner');
      feeding = false;
      await feed;
      return figures('tuner', readings);
    } finally {
      feeding = false;
      await app.close();
    }
  } finally {
    source.unload();
    if (capture === undefined) delete process.env.VELKOR_CAPTURE;
    else process.env.VELKOR_CAPTURE = capture;
    rmSync(folder, { recursive: true, force: true });
  }
}

// The audio input in the real app, capturing a PulseAudio source (VELKOR_CAPTURE=system) fed with
// 20 notes: from each note's onset in the source to the tuner showing it (tuner_latency_ms) and to
// the note reaching the log's take lane (confirm_latency_ms), p95 over the notes; and the web
// process's CPU in percent of one core while recording and at rest.
//
// Onsets are timed on the sink's monitor by parec with a 5 ms latency, on the same wall clock as
// the page's Date.now(), so the figures include the whole road from the source to the page.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, type RunningApp } from '../../e2e/harness/app';
import { loadPulseSource, writeBassLine, type PlayedNote } from '../../e2e/harness/pulse-source';
import { click, waitFor } from '../../e2e/harness/studio-page';
import { noteName } from '../../frontend/model/bass-model';

const rate = 44100;
const pitches = [28, 33, 38, 43, 40, 36, 31, 45, 35, 41];
const notes: PlayedNote[] = Array.from({ length: 20 }, (_, i) => ({ midi: pitches[i % pitches.length]!, start: 1 + i * 0.9, seconds: 0.55 }));

function p95(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil(sorted.length * 0.95) - 1)] ?? NaN;
}

/** Wall-clock onsets (ms) of the notes as they pass the sink's monitor. */
function recordOnsets(): { stop(): number[] } {
  const recorder = spawn('parec', ['-d', 'feed.monitor', '--raw', '--format=float32le', `--rate=${rate}`, '--channels=1', '--latency-msec=5']);
  const onsets: number[] = [];
  let quietSamples = rate;
  let carry = Buffer.alloc(0);
  recorder.stdout.on('data', (chunk: Buffer) => {
    const arrived = Date.now();
    const bytes = Buffer.concat([carry, chunk]);
    const whole = bytes.length - (bytes.length % 4);
    carry = bytes.subarray(whole);
    const count = whole / 4;
    for (let i = 0; i < count; i++) {
      const loud = Math.abs(bytes.readFloatLE(i * 4)) > 0.01;
      if (loud && quietSamples > rate * 0.1) onsets.push(arrived - ((count - i) / rate) * 1000);
      quietSamples = loud ? 0 : quietSamples + 1;
    }
  });
  return {
    stop() {
      recorder.kill();
      return onsets;
    },
  };
}

function webProcessTicks(dataHome: string): () => number {
  const read = (path: string) => {
    try {
      return readFileSync(path, 'utf8');
    } catch {
      return '';
    }
  };
  const pids = readdirSync('/proc').filter((n) => /^\d+$/.test(n));
  const host = pids.find((pid) => read(`/proc/${pid}/cmdline`).split('\0')[0]!.endsWith('/vel-kor') && read(`/proc/${pid}/environ`).includes(`XDG_DATA_HOME=${dataHome}`));
  const fields = (pid: string) => read(`/proc/${pid}/stat`).slice(read(`/proc/${pid}/stat`).lastIndexOf(')') + 2).split(' ');
  const web = pids.find((pid) => fields(pid)[1] === host && read(`/proc/${pid}/cmdline`).includes('WebKitWebProcess'));
  if (!web) throw new Error('web process not found');
  // utime + stime, in clock ticks of 10 ms.
  return () => {
    const f = fields(web);
    return Number(f[11]) + Number(f[12]);
  };
}

async function cpuPercent(ticks: () => number, seconds: number): Promise<number> {
  const before = ticks();
  const start = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  return ((ticks() - before) * 10 * 100) / (Date.now() - start);
}

const home = mkdtempSync(join(tmpdir(), 'velkor-bench-input-'));
const wav = join(home, 'notes.wav');
writeBassLine(wav, notes, 0.8, rate);
process.env.VELKOR_CAPTURE = 'system';
const source = loadPulseSource('BenchBass');
let app: RunningApp | undefined;
try {
  app = await launchApp({ dataHome: join(home, 'app') });
  const ticks = webProcessTicks(join(home, 'app', 'data'));
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const idle = await cpuPercent(ticks, 5);

  await click(app, '#tuner-toggle');
  await waitFor(app, `document.getElementById('input-status').textContent.startsWith('BenchBass')`);
  await app.run(`
    window.benchInput = { tuner: [], takes: [], levels: [] };
    const db = document.getElementById('input-db');
    new MutationObserver(() => window.benchInput.levels.push([Number.parseInt(db.textContent), Date.now()]))
      .observe(db, { characterData: true, childList: true, subtree: true });
    const note = document.getElementById('tuner-note');
    new MutationObserver(() => window.benchInput.tuner.push([note.textContent, Date.now()]))
      .observe(note, { characterData: true, childList: true, subtree: true });
    const lane = document.getElementById('take-notes');
    new MutationObserver((records) => {
      for (const record of records) for (const added of record.addedNodes) window.benchInput.takes.push([added.textContent, Date.now()]);
    }).observe(lane, { childList: true });`);
  const listening = await cpuPercent(ticks, 3);

  const onsetsRecorder = recordOnsets();
  const played = source.play(wav);
  const recordingCpu = cpuPercent(ticks, 10);
  await played;
  const recording = await recordingCpu;
  await new Promise((resolve) => setTimeout(resolve, 800));
  const onsets = onsetsRecorder.stop();
  const seen = await app.run<{ tuner: Array<[string, number]>; takes: Array<[string, number]>; levels: Array<[number, number]> }>(
    'return window.benchInput',
  );

  // The first report that carries a note's sound: the capture road and the report cadence alone.
  const signalLatency: number[] = [];
  const tunerLatency: number[] = [];
  const confirmLatency: number[] = [];
  notes.forEach((note, i) => {
    const onset = onsets[i];
    if (onset === undefined) return;
    const next = onsets[i + 1] ?? Infinity;
    const name = noteName(note.midi);
    const heard = seen.levels.find(([level, t]) => level > -50 && t >= onset - 50 && t < next);
    if (heard) signalLatency.push(heard[1] - onset);
    const shown = seen.tuner.find(([text, t]) => text === name && t >= onset - 50 && t < next);
    if (shown) tunerLatency.push(shown[1] - onset);
    const logged = seen.takes.find(([text, t]) => text === name && t >= onset - 50 && t < next + 500);
    if (logged) confirmLatency.push(logged[1] - onset);
  });
  console.log(`notes_played: ${notes.length}`);
  console.log(`onsets_found: ${onsets.length}`);
  console.log(`notes_shown: ${tunerLatency.length}`);
  console.log(`notes_logged: ${confirmLatency.length}`);
  console.log(`tuner_latency_ms: ${p95(tunerLatency).toFixed(1)}`);
  console.log(`tuner_latency_median_ms: ${[...tunerLatency].sort((a, b) => a - b)[Math.floor(tunerLatency.length / 2)]?.toFixed(1)}`);
  console.log(`signal_latency_median_ms: ${[...signalLatency].sort((a, b) => a - b)[Math.floor(signalLatency.length / 2)]?.toFixed(1)}`);
  console.log(`confirm_latency_ms: ${p95(confirmLatency).toFixed(1)}`);
  console.log(`web_cpu_recording_percent: ${recording.toFixed(1)}`);
  console.log(`web_cpu_listening_silence_percent: ${listening.toFixed(1)}`);
  console.log(`web_cpu_idle_percent: ${idle.toFixed(1)}`);
} finally {
  await app?.close();
  source.unload();
  delete process.env.VELKOR_CAPTURE;
  rmSync(home, { recursive: true, force: true });
}

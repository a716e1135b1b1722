// ./bench tempo-transition: could a second, short-block stretch node carry the sound through a tempo
// change, so that the new tempo is heard sooner than the player's node (96/24, split) allows, without
// losing its low-note quality at rest? Measured in the running app's audio context (see
// tempo-transition-lab.ts for the graphs):
// - engine_*: sample rate, base and output latency, how far the context's clock steps as the main
//   thread sees it;
// - lead_<ms>_late_share, lead_<ms>_late_max_ms: of parameter changes scheduled that long after the
//   main thread's now, the share applied late and the worst lateness (whether the 28 ms tempo lead
//   can shrink);
// - <node>_latency_ms, <node>_acoustic_latency_ms: reported and measured (noise burst) latency;
//   <node>_pitch_scheduled_error_ms: when a shift scheduled for output time T is heard, minus T;
//   <node>_pitch_now_heard_ms: when a shift sent with no output time is heard, after its sending;
// - transition_<variant>_<shape>_<short>_<note>_* (shape: linear or equal-power crossfades):
//   tempo_change_ms (tempo lead + the short node's latency + output latency, as ./bench studio
//   reads it; _acoustic_ with the measured latency), the rest/transition accuracy (steady output of the
//   long and the short node: e1/a1 peak cents and share), level_min_db/level_max_db of the mix
//   through both crossfades against the level at rest, coherence of the two nodes' outputs (1 in
//   phase; a linear crossfade of equal levels dips by 10 log10((1 + c) / 2) dB midway),
//   switch_in_comb_db/switch_back_comb_db (the worst of the first four partials around the middle
//   of each crossfade against the summed powers of the two outputs as faded: negative where they
//   cancel), and content_offset_ms (how far apart in the track the two outputs are: a skip at the
//   switch to the short node and a repeat at the switch back);
// - cpu_<setting>_ms_per_s: CPU time of the web process's audio worklet thread per second with a
//   sustained note through the given nodes (none: no node besides the player's own, at rest;
//   idle_: that node present but inactive).
import { readdirSync, readFileSync } from 'node:fs';
import { launchApp, type RunningApp } from '../../e2e/harness/app';
import { appProcesses } from '../../e2e/harness/process-memory';
import {
  bestLag,
  coherence,
  cents,
  decodeSamples,
  levelTrack,
  noteAccuracy,
  quantile,
  toneSwitch,
  worstInterference,
} from './tempo-transition-analysis';
import { openLab } from './stretch-lab';
import { cpuLoad, cpuStop, leadSafety, nodeAcoustics, noteThrough, transition } from './tempo-transition-lab';

type Setting = [number, number, boolean];
const playerNode: Setting = [96, 24, true];
const shortNodes: Setting[] = [
  [32, 8, false],
  [24, 6, false],
];
const tempoLead = 0.028;
const notes = { e1: 28, a1: 33 };

const nameOf = ([block, interval, split]: Setting) => `b${block}_i${interval}${split ? '_split' : ''}`;
const print = (key: string, value: number) => console.log(`${key}: ${Math.round(value * 1000) / 1000}`);

interface Recording {
  from: number;
  channels: string[];
}

async function engineAndLeads(app: RunningApp, sampleRate: number): Promise<void> {
  const leads = [0, 0.003, 0.006, 0.01, 0.028, 0.1];
  const r = await app.run<Recording & { steps: { lead: number; at: number }[]; clockSteps: number[] }>(leadSafety, { leads, repeats: 25 });
  const [x] = r.channels.map(decodeSamples);
  print('engine_clock_step_frames_median', quantile(r.clockSteps, 0.5));
  print('engine_clock_step_frames_max', Math.max(...r.clockSteps));
  for (const lead of leads) {
    const late: number[] = [];
    for (const step of r.steps.filter((s) => s.lead === lead)) {
      // The first frame at 1 from a little before the planned frame.
      let k = Math.max(0, step.at - 256);
      while (k < x!.length && x![k]! < 0.5) k++;
      if (step.at < x!.length - 256 && k < x!.length) late.push(((k - step.at) / sampleRate) * 1000);
    }
    const key = `lead_${Math.round(lead * 1000)}ms`;
    // One frame is the planned time's rounding.
    const frame = 1000 / sampleRate;
    print(`${key}_late_share`, late.filter((ms) => ms > frame + 0.001).length / Math.max(1, late.length));
    print(`${key}_late_max_ms`, Math.max(0, ...late));
  }
}

/** Prints the node's latency figures; returns its acoustic latency and the context's output latency, seconds. */
async function acoustics(app: RunningApp, setting: Setting, sampleRate: number): Promise<{ lag: number; outputLatency: number }> {
  const r = await app.run<Recording & { t0: number; latency: number; scheduledFor: number; sentAt: number; outputLatency: number; baseLatency: number }>(
    nodeAcoustics,
    setting,
  );
  const [input, output] = r.channels.map(decodeSamples) as [Float32Array, Float32Array];
  const name = nameOf(setting);
  const burst = input.subarray(0, Math.round(0.2 * sampleRate));
  const { lag } = bestLag(burst, output, Math.round(0.3 * sampleRate));
  const start = r.from / sampleRate;
  const up = toneSwitch(output, sampleRate, 110, 220, r.scheduledFor - start - 0.3);
  const down = toneSwitch(output, sampleRate, 220, 110, r.sentAt - start);
  print(`${name}_latency_ms`, r.latency * 1000);
  print(`${name}_acoustic_latency_ms`, (lag / sampleRate) * 1000);
  print(`${name}_pitch_scheduled_error_ms`, up === null ? NaN : (up + start - r.scheduledFor) * 1000);
  print(`${name}_pitch_now_heard_ms`, down === null ? NaN : (down + start - r.sentAt) * 1000);
  if (setting === playerNode) {
    print('engine_output_latency_ms', r.outputLatency * 1000);
    print('engine_base_latency_ms', r.baseLatency * 1000);
  }
  return { lag: lag / sampleRate, outputLatency: r.outputLatency };
}

/** E1 and A1 through each setting at rate 1 and 0.7 (the shift that undoes it). */
async function accuracy(app: RunningApp, sampleRate: number): Promise<void> {
  for (const setting of [null, playerNode, ...shortNodes]) {
    for (const [note, midi] of Object.entries(notes)) {
      // Straight, the tone at 0.7x is simply lower: only the measurement's own reference at 1x.
      for (const rate of setting ? [1, 0.7] : [1]) {
        const r = await app.run<Recording & { hz: number }>(noteThrough, { setting, midi, rate });
        const [x] = r.channels.map(decodeSamples) as [Float32Array];
        const { peakHz, share } = noteAccuracy(x, sampleRate, r.hz, 0, x.length);
        const key = `${setting ? nameOf(setting) : 'direct'}_${note}_rate${Math.round(rate * 100)}`;
        print(`${key}_cents`, cents(peakHz, r.hz));
        print(`${key}_share`, share);
      }
    }
  }
}

async function transitionRun(
  app: RunningApp,
  variant: 'shared' | 'aligned',
  short: Setting,
  note: keyof typeof notes,
  lags: { long: number; short: number },
  shape: 'linear' | 'power',
  sampleRate: number,
): Promise<void> {
  const fadeIn = 0.005;
  const fadeOut = 0.03;
  const r = await app.run<
    Recording & { hz: number; change: number; switchIn: number; switchBack: number; longLatency: number; shortLatency: number; outputLatency: number; now: number }
  >(transition, { variant, short, midi: notes[note], lead: tempoLead, fromRate: 0.8, toRate: 0.7, fadeIn, fadeOut, shape });
  const [long, quick, mix] = r.channels.map(decodeSamples) as [Float32Array, Float32Array, Float32Array];
  const frameOf = (time: number) => Math.round(time * sampleRate) - r.from;
  const key = `transition_${variant}_${shape}_${nameOf(short)}_${note}`;
  // Two periods of the note: a steady tone gives a steady level.
  const period = Math.round((2 * sampleRate) / r.hz);
  const hop = Math.round(0.001 * sampleRate);
  const rest = levelTrack(mix, period, hop, frameOf(r.change - 0.5), frameOf(r.change));
  const restDb = rest.reduce((a, b) => a + b, 0) / rest.length;
  const through = levelTrack(mix, period, hop, frameOf(r.switchIn - 0.01), frameOf(r.switchBack + fadeOut + 0.03)).map((db) => db - restDb);
  const steady = frameOf(r.change + r.longLatency + 0.6);
  const second = sampleRate;
  const longNote = noteAccuracy(long, sampleRate, r.hz, steady, second);
  const shortNote = noteAccuracy(quick, sampleRate, r.hz, steady, second);
  const mixNote = noteAccuracy(mix, sampleRate, r.hz, steady, second);
  print(`${key}_tempo_change_ms`, (tempoLead + r.shortLatency + r.outputLatency) * 1000);
  print(`${key}_tempo_change_acoustic_ms`, (tempoLead + lags.short + r.outputLatency) * 1000);
  print(`${key}_rest_${note}_cents`, cents(mixNote.peakHz, r.hz));
  print(`${key}_rest_${note}_share`, mixNote.share);
  print(`${key}_long_${note}_share`, longNote.share);
  print(`${key}_during_${note}_cents`, cents(shortNote.peakHz, r.hz));
  print(`${key}_during_${note}_share`, shortNote.share);
  print(`${key}_level_min_db`, Math.min(...through));
  print(`${key}_level_max_db`, Math.max(...through));
  print(`${key}_coherence`, coherence(long, quick, steady, second));
  // The gains as the page set them, to weigh each output as it was faded.
  const fade = (x: number) => (shape === 'power' ? Math.sin((x * Math.PI) / 2) : x);
  const longGain = (t: number) => {
    if (t < r.switchIn) return 1;
    if (t < r.switchIn + fadeIn) return fade(1 - (t - r.switchIn) / fadeIn);
    if (t < r.switchBack) return 0;
    return t < r.switchBack + fadeOut ? fade((t - r.switchBack) / fadeOut) : 1;
  };
  const shortGain = (t: number) => {
    if (t < r.switchIn || t >= r.switchBack + fadeOut) return 0;
    if (t < r.switchIn + fadeIn) return fade((t - r.switchIn) / fadeIn);
    return t < r.switchBack ? 1 : fade(1 - (t - r.switchBack) / fadeOut);
  };
  const fadedLong = long.map((v, i) => v * longGain((r.from + i) / sampleRate));
  const fadedShort = quick.map((v, i) => v * shortGain((r.from + i) / sampleRate));
  const interference = (at: number) => worstInterference(mix, fadedLong, fadedShort, sampleRate, r.hz, frameOf(at));
  print(`${key}_switch_in_comb_db`, interference(r.switchIn + fadeIn / 2));
  print(`${key}_switch_back_comb_db`, interference(r.switchBack + fadeOut / 2));
  // The aligned copy runs the reported latencies' difference behind; what remains is the acoustic one's.
  const acousticOffset = lags.long - lags.short;
  print(`${key}_content_offset_ms`, (variant === 'shared' ? acousticOffset : acousticOffset - (r.longLatency - r.shortLatency)) * 1000);
}

function threadTicks(pids: number[]): Map<string, number> {
  const ticks = new Map<string, number>();
  for (const pid of pids) {
    let tasks: string[] = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        ticks.set(`${pid}/${tid} ${name}`, Number(fields[11]) + Number(fields[12]));
      } catch {
        // The thread ended.
      }
    }
  }
  return ticks;
}

/** CPU ms per second of the web process's audio worklet thread under a load. */
async function cpu(app: RunningApp, settings: Setting[], idle = -1): Promise<number> {
  const { host, web } = appProcesses(app.dataHome);
  const pids = [...(host === undefined ? [] : [host]), ...web];
  await app.run(cpuLoad, settings, idle);
  await new Promise((resolve) => setTimeout(resolve, 500));
  const seconds = 5;
  const before = threadTicks(pids);
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const after = threadTicks(pids);
  await app.run(cpuStop);
  const ticksPerSecond = 100;
  const used = [...after].map(([thread, t]) => [thread, ((t - (before.get(thread) ?? t)) / ticksPerSecond / seconds) * 1000] as const);
  return used.find(([thread]) => thread.endsWith('AudioWorklet'))?.[1] ?? NaN;
}

/** Each load twice, in alternating rounds (the machine is shared): the mean. */
async function cpuFigures(app: RunningApp): Promise<void> {
  const loads: [string, Setting[], number?][] = [
    ['none', []],
    [nameOf(playerNode), [playerNode]],
  ];
  for (const short of shortNodes) {
    loads.push([nameOf(short), [short]]);
    loads.push([`${nameOf(playerNode)}_and_${nameOf(short)}`, [playerNode, short]]);
    loads.push([`${nameOf(playerNode)}_and_idle_${nameOf(short)}`, [playerNode, short], 1]);
  }
  const sums = new Map<string, number>();
  for (let round = 0; round < 2; round++) {
    for (const [label, settings, idle] of loads) sums.set(label, (sums.get(label) ?? 0) + (await cpu(app, settings, idle)));
  }
  for (const [label] of loads) print(`cpu_${label}_ms_per_s`, sums.get(label)! / 2);
}

const app = await launchApp();
try {
  await openLab(app);
  const sampleRate = await app.run<number>('return window.__lab.sr;');
  print('engine_sample_rate', sampleRate);
  await engineAndLeads(app, sampleRate);
  // First: a node the lab made keeps processing after it is disconnected, until it is collected.
  await cpuFigures(app);
  await accuracy(app, sampleRate);
  const long = await acoustics(app, playerNode, sampleRate);
  print(`${nameOf(playerNode)}_tempo_change_acoustic_ms`, (tempoLead + long.lag + long.outputLatency) * 1000);
  for (const short of shortNodes) {
    const lags = { long: long.lag, short: (await acoustics(app, short, sampleRate)).lag };
    for (const [variant, shape] of [['shared', 'linear'], ['shared', 'power'], ['aligned', 'linear'], ['aligned', 'power']] as const) {
      for (const note of Object.keys(notes) as (keyof typeof notes)[]) await transitionRun(app, variant, short, note, lags, shape, sampleRate);
    }
  }
} finally {
  await app.close();
}

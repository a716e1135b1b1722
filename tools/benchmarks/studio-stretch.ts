// ./bench stretch: how the time-stretch node's settings weigh latency against low-note pitch, in the
// running app's audio context (the node is live input, so a tempo change is heard after the
// player's tempo lead plus the node's whole latency). For each block/interval/split setting:
// - latency_ms: the node's input plus output latency;
// - tempo_change_ms: the tempo lead plus that latency plus the context's output latency, what
//   tempo_change_ms of ./bench studio would read with the setting;
// - e1_hz: the strongest partial near E1 (41.20 Hz) when an E1 with ten harmonics plays at 0.7x
//   (28.84 Hz) and the node shifts it back up by 6.175 semitones;
// - e1_share: the share of the 30-140 Hz power within 2 Hz of E1's first three partials (41.2,
//   82.4, 123.6 Hz); a clean shift keeps it near 1, a smeared one spreads it between them.
import { launchApp } from '../../e2e/harness/app';
import { openLab } from './stretch-lab';

const tempoLeadMs = 28;
const settings: [number, number, boolean][] = [
  [96, 24, true],
  [96, 24, false],
  [96, 12, false],
  [64, 16, false],
  [48, 12, false],
  [32, 8, false],
  [24, 6, false],
  [128, 32, true],
  [144, 36, true],
  [160, 40, true],
  [160, 40, false],
  [192, 48, true],
];

// Each setting gets a node of its own on the app's context (stretch-lab.ts).
const measure = `
  const [blockMs, intervalMs, splitComputation] = arguments[0];
  const lab = window.__lab;
  const ctx = lab.ctx;
  const { node, latency, call } = await lab.node(blockMs, intervalMs, splitComputation);
  await call('schedule', { active: true, semitones: -12 * Math.log2(0.7) });
  const e1 = 440 * 2 ** ((28 - 69) / 12);
  const harmonics = 10;
  const real = new Float32Array(harmonics + 1);
  const imag = new Float32Array(harmonics + 1);
  for (let k = 1; k <= harmonics; k++) imag[k] = 1 / k;
  const osc = ctx.createOscillator();
  osc.setPeriodicWave(ctx.createPeriodicWave(real, imag));
  osc.frequency.value = e1 * 0.7;
  const level = ctx.createGain();
  level.gain.value = 0.2;
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 32768;
  analyser.smoothingTimeConstant = 0;
  const mute = ctx.createGain();
  mute.gain.value = 0;
  osc.connect(level).connect(node).connect(analyser).connect(mute).connect(ctx.destination);
  osc.start();
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const bins = new Float32Array(analyser.frequencyBinCount);
  analyser.getFloatFrequencyData(bins);
  osc.stop();
  node.disconnect();
  mute.disconnect();
  const hz = ctx.sampleRate / analyser.fftSize;
  const power = (k) => 10 ** (bins[k] / 10);
  let total = 0;
  let near = 0;
  let best = -1;
  for (let k = Math.ceil(30 / hz); k <= 140 / hz; k++) {
    const f = k * hz;
    total += power(k);
    if ([1, 2, 3].some((n) => Math.abs(f - n * e1) <= 2)) near += power(k);
    if (f >= 30 && f <= 55 && (best < 0 || bins[k] > bins[best])) best = k;
  }
  const [a, b, c] = [bins[best - 1], bins[best], bins[best + 1]];
  const peak = (best + (a - c) / (2 * (a - 2 * b + c))) * hz;
  const output = Number.isFinite(ctx.outputLatency) ? ctx.outputLatency : 0;
  return { latency: latency * 1000, output: output * 1000, peak, share: near / total };`;

const app = await launchApp();
try {
  await openLab(app);
  for (const [blockMs, intervalMs, split] of settings) {
    const r = await app.run<{ latency: number; output: number; peak: number; share: number }>(measure, [blockMs, intervalMs, split]);
    const name = `b${blockMs}_i${intervalMs}${split ? '_split' : ''}`;
    const lines: [string, number][] = [
      [`${name}_latency_ms`, r.latency],
      [`${name}_tempo_change_ms`, tempoLeadMs + r.latency + r.output],
      [`${name}_e1_hz`, r.peak],
      [`${name}_e1_share`, r.share],
    ];
    for (const [key, value] of lines) console.log(`${key}: ${Math.round(value * 1000) / 1000}`);
  }
} finally {
  await app.close();
}

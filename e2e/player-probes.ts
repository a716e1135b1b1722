// Page-side helpers of the player's end-to-end tests and benchmark: the player driven through an
// offline render (its timers follow the render clock), test signals as blocks, and measurements.

import { defaultMixer } from '../frontend/model/mixer-state';
import { fadeInCurve, fadeOutCurve } from '../frontend/playback/playback-fade';
import type { StemVariants } from '../frontend/playback/stem-variants';
import { emptyPlayerSources } from '../frontend/playback/stem-variants';
import { StudioPlayer, type BlockBuilder } from '../frontend/playback/studio-player';
import type { LoopRange } from '../frontend/model/loop';
import type { StretchFactory, StretchNode } from '../frontend/playback/tempo-route';

export type Signal = { kind: 'sine'; hz: number; amplitude: number } | { kind: 'constant'; value: number };

/** Blocks of a test signal defined on the track's frames, so that blocks join like real reads. */
export function signalBlocks(context: BaseAudioContext, signal: Signal): BlockBuilder {
  const rate = context.sampleRate;
  return async (_sources, start, end) => {
    const i0 = Math.round(start * rate);
    const i1 = Math.round(end * rate);
    const buffer = context.createBuffer(2, i1 - i0, rate);
    for (let c = 0; c < 2; c++) {
      const data = buffer.getChannelData(c);
      for (let i = 0; i < data.length; i++) {
        data[i] = signal.kind === 'sine' ? signal.amplitude * Math.sin((2 * Math.PI * signal.hz * (i0 + i)) / rate) : signal.value;
      }
    }
    const variants: StemVariants = { bass: buffer };
    return variants;
  };
}

/** A stand-in for the stretch node that passes its input through (the real one is silent offline). */
export const passThroughStretch: StretchFactory = async (context) => {
  const node = context.createGain();
  return Object.assign(node, {
    configure: async () => undefined,
    latency: async () => 0,
    schedule: async () => undefined,
  }) as unknown as StretchNode;
};

export interface OfflineRun {
  seconds: number;
  length: number;
  signal: Signal;
  tempo?: number;
  loop?: LoopRange;
  from?: number;
}

/** Renders what the player plays (before the limiter), channel 0. */
export async function renderPlayerOffline(run: OfflineRun): Promise<Float32Array> {
  const rate = 48000;
  const offline = new OfflineAudioContext(2, Math.ceil(run.seconds * rate), rate);
  const timers = new Set<{ at: number; callback: () => void }>();
  // The player needs a running context: resuming is a no-op and the state reads "running".
  const context = new Proxy(offline, {
    get(target, key) {
      if (key === 'resume') return async () => undefined;
      if (key === 'state') return 'running';
      const value = Reflect.get(target, key, target) as unknown;
      return typeof value === 'function' ? (value as (...a: unknown[]) => unknown).bind(target) : value;
    },
  }) as unknown as AudioContext;
  const player = new StudioPlayer({
    context,
    wallClock: () => performance.now(),
    buildBlock: signalBlocks(offline, run.signal),
    createStretch: passThroughStretch,
    // An offline render has no output to warm, and its clock only runs once the render starts.
    warmOutput: false,
    setTimer: (callback, ms) => {
      const timer = { at: offline.currentTime + ms / 1000, callback };
      timers.add(timer);
      return timer;
    },
    clearTimer: (handle) => timers.delete(handle as { at: number; callback: () => void }),
  });
  player.output.disconnect();
  player.tempoRoute.dry.connect(offline.destination);
  player.tempoRoute.wet.connect(offline.destination);
  player.load(emptyPlayerSources(), undefined, run.length);
  player.mix(defaultMixer(), false);
  // The channel levels rise from 0; start the measured signal at full level.
  player.channels.get('bass')!.gain.cancelScheduledValues(0);
  player.channels.get('bass')!.gain.value = 1;
  if (run.tempo !== undefined) await player.setTempo(run.tempo);
  if (run.loop) player.setLoop(run.loop);
  if (run.from !== undefined) player.currentTime = run.from;
  await player.play();
  await ticks();
  const step = 0.02;
  for (let t = step; t < run.seconds - step; t += step) {
    offline.suspend(t).then(async () => {
      for (const timer of [...timers]) {
        if (timer.at <= offline.currentTime) {
          timers.delete(timer);
          timer.callback();
        }
      }
      await ticks();
      await offline.resume();
    });
  }
  const rendered = await offline.startRendering();
  player.dispose();
  return rendered.getChannelData(0);
}

async function ticks(): Promise<void> {
  for (let i = 0; i < 3; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * For a sine of angular step w, x[n+1] + x[n-1] - 2 cos(w) x[n] is 0; a gap, a repeated or a
 * skipped sample shows as a spike. Returns the largest value within `window` seconds of each time.
 */
export function sineResidualAround(x: Float32Array, hz: number, rate: number, times: number[], window: number): number[] {
  const k = 2 * Math.cos((2 * Math.PI * hz) / rate);
  return times.map((t) => {
    const a = Math.max(1, Math.floor((t - window) * rate));
    const b = Math.min(x.length - 1, Math.ceil((t + window) * rate));
    let worst = 0;
    for (let n = a; n < b; n++) worst = Math.max(worst, Math.abs(x[n + 1]! + x[n - 1]! - k * x[n]!));
    return worst;
  });
}

/** The gain of the player's fade curve at `u` (0..1) along a fade, as the engine interpolates it. */
function curveAt(curve: Float32Array, u: number): number {
  const p = Math.min(1, Math.max(0, u)) * (curve.length - 1);
  const i = Math.min(curve.length - 2, Math.floor(p));
  return curve[i]! + (curve[i + 1]! - curve[i]!) * (p - i);
}

/** Largest difference between `x` around a loop seam at `seam` and a constant `level` faded out and in over `fade` s. */
export function seamDeviation(x: Float32Array, rate: number, seam: number, fade: number, level: number): number {
  let worst = 0;
  const a = Math.round((seam - 2 * fade) * rate);
  const b = Math.round((seam + 2 * fade) * rate);
  for (let n = a; n < b; n++) {
    const t = n / rate;
    let expected = level;
    if (t >= seam - fade && t < seam) expected = level * curveAt(fadeOutCurve, (t - (seam - fade)) / fade);
    else if (t >= seam && t < seam + fade) expected = level * curveAt(fadeInCurve, (t - seam) / fade);
    worst = Math.max(worst, Math.abs(x[n]! - expected));
  }
  return worst;
}

/** Frequency of a tone from its rising zero crossings (interpolated), and its RMS. */
export function toneOf(x: Float32Array, rate: number): { hz: number; rms: number } {
  const crossings: number[] = [];
  let sum = 0;
  for (let n = 1; n < x.length; n++) {
    sum += x[n]! * x[n]!;
    if (x[n - 1]! < 0 && x[n]! >= 0) crossings.push(n - 1 + x[n - 1]! / (x[n - 1]! - x[n]!));
  }
  const rms = Math.sqrt(sum / x.length);
  if (crossings.length < 2) return { hz: 0, rms };
  return { hz: ((crossings.length - 1) * rate) / (crossings.at(-1)! - crossings[0]!), rms };
}

// A lab for the stretch benchmarks on the running app's audio context, where the player has
// registered the time-stretch processor: stretch nodes of any setting, a sample-exact recorder
// worklet whose recordings come back as base64, test tones. The page keeps no handle on the
// library's factory, so nodes are made directly and spoken to in the messages the factory's wrapper
// posts ([id, method, ...arguments]; the processor announces itself with "ready"): a benchmark's
// shortcut, the product uses only the factory.
import type { RunningApp } from '../../e2e/harness/app';
import { tapStretch } from '../../e2e/harness/stretch-tap';
import { click, waitFor } from '../../e2e/harness/studio-page';

const installLab = `
  if (window.__lab) return;
  const ctx = window.__stretchTap.node.context;
  const sr = ctx.sampleRate;
  const recorderSource = \`registerProcessor('lab-recorder', class extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const { channels, from, frames } = options.processorOptions;
      this.from = from;
      this.frames = frames;
      this.data = Array.from({ length: channels }, () => new Float32Array(frames));
      this.done = false;
    }
    process(inputs) {
      if (this.done) return false;
      const input = inputs[0] || [];
      const n = input[0] ? input[0].length : 128;
      for (let c = 0; c < this.data.length; c++) {
        const channel = input[c];
        if (!channel) continue;
        for (let i = 0; i < n; i++) {
          const k = currentFrame + i - this.from;
          if (k >= 0 && k < this.frames) this.data[c][k] = channel[i];
        }
      }
      if (currentFrame + n >= this.from + this.frames) {
        this.done = true;
        this.port.postMessage(this.data, this.data.map((d) => d.buffer));
        return false;
      }
      return true;
    }
  });\`;
  await ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([recorderSource], { type: 'text/javascript' })));
  const mute = ctx.createGain();
  mute.gain.value = 0;
  mute.connect(ctx.destination);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (time) => { while (ctx.currentTime < time) await sleep(1); };
  const encode = (samples) => {
    const bytes = new Uint8Array(samples.buffer);
    if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const lab = {
    sr,
    ctx,
    mute,
    sleep,
    until,
    semitones: (rate) => -12 * Math.log2(rate),
    async node(blockMs, intervalMs, splitComputation) {
      const node = new AudioWorkletNode(ctx, 'signalsmith-stretch', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2] });
      const waiting = {};
      let id = 0;
      const ready = new Promise((resolve) => { waiting.ready = resolve; });
      node.port.onmessage = (event) => { const [key, value] = event.data; if (key in waiting) { waiting[key](value); delete waiting[key]; } };
      await ready;
      const call = (name, ...args) => new Promise((resolve) => { const key = id++; waiting[key] = resolve; node.port.postMessage([key, name, ...args]); });
      await call('configure', { blockMs, intervalMs, splitComputation });
      const latency = await call('latency');
      node.connect(mute);
      return { node, call, latency, dispose() { call('schedule', { active: false }); node.disconnect(); } };
    },
    /** Records the first channel of each of \`taps\` for \`frames\` frames from context frame \`from\`. */
    record(taps, from, frames) {
      const merger = ctx.createChannelMerger(taps.length);
      taps.forEach((tap, c) => tap.connect(merger, 0, c));
      const recorder = new AudioWorkletNode(ctx, 'lab-recorder', {
        numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1],
        channelCount: taps.length, channelCountMode: 'explicit', channelInterpretation: 'discrete',
        processorOptions: { channels: taps.length, from, frames },
      });
      merger.connect(recorder).connect(mute);
      return new Promise((resolve) => {
        recorder.port.onmessage = (event) => {
          merger.disconnect();
          recorder.disconnect();
          resolve({ from, channels: event.data.map(encode) });
        };
      });
    },
    /** A buffer of \`seconds\` holding a whole number of cycles of a tone near \`hz\` with 1/k harmonics. */
    tone(hz, seconds, harmonics = 10, level = 0.2) {
      const frames = Math.round(seconds * sr);
      const cycles = Math.round(seconds * hz);
      const f = (cycles * sr) / frames;
      const buffer = ctx.createBuffer(1, frames, sr);
      const data = buffer.getChannelData(0);
      for (let i = 0; i < frames; i++) {
        let v = 0;
        for (let k = 1; k <= harmonics; k++) v += Math.sin((2 * Math.PI * k * cycles * i) / frames) / k;
        data[i] = level * v;
      }
      return { buffer, hz: f };
    },
  };
  window.__lab = lab;`;

/** Plays the demo until the player has made its node (registering the processor), pauses, installs the lab. */
export async function openLab(app: RunningApp): Promise<void> {
  await app.run(tapStretch);
  await click(app, '#play');
  await waitFor(app, `!!window.__stretchTap.node && Number(document.getElementById('seek').value) > 0.5`);
  await click(app, '#play');
  await app.run(installLab);
}

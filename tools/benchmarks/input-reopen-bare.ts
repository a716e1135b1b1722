// Re-opening the input 50 times on bare pages in the app's own engine: each design of capture and
// probe opens a mock microphone, measures for a moment and closes again, 50 times after 5 warm-up
// opens, with a full garbage collection before each count. It prints what the web process gained
// in threads (all, the engine's capture pipelines, audio worklet threads), open files and resident
// memory. The studio's own input stays closed: the page gets no gesture.
// Designs (VELKOR_BENCH_DESIGNS picks some, comma-separated; all unless set):
// - worklet: a context per open with an AudioWorklet probe, its port closed, its processor ended,
//   every node disconnected and the context closed;
// - worklet_plain: the same closed without any teardown of the worklet;
// - analyser: a context per open, an analyser per channel read by a page timer (the studio's way);
// - script: a context per open, a ScriptProcessorNode;
// - bridge: one context with the worklet for the page's life, a context per open holding the stream,
//   handed over through a MediaStreamAudioDestinationNode;
// - stream: getUserMedia and stop alone, no audio graph.
import { join } from 'node:path';
import { launchApp } from '../../e2e/harness/app';
import { collectGarbage } from '../../e2e/harness/page-garbage';
import { webProcessLoad, webThreadsNamed } from '../../e2e/harness/process-memory';

const probeSource = `
registerProcessor('lab-probe', class extends AudioWorkletProcessor {
  constructor() { super(); this.alive = true; this.n = 0; this.port.onmessage = () => { this.alive = false; this.port.onmessage = null; this.port.close(); }; }
  process(inputs) {
    if (!this.alive) return false;
    if (++this.n % 15 === 0) { const s = new Float32Array(400); this.port.postMessage({ rms: 0, samples: s }, [s.buffer]); }
    return true;
  }
});`;

const setup = `
  window.__lab = {};
  const lab = window.__lab;
  lab.probeUrl = URL.createObjectURL(new Blob([${JSON.stringify(probeSource)}], { type: 'text/javascript' }));
  const first = await navigator.mediaDevices.getUserMedia({ audio: true });
  for (const t of first.getTracks()) t.stop();
  lab.ids = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput' && d.deviceId && d.deviceId !== 'default').map((d) => d.deviceId);
  lab.reports = 0;
  lab.stream = (i) => navigator.mediaDevices.getUserMedia({ audio: { deviceId: { exact: lab.ids[i % lab.ids.length] }, channelCount: { ideal: 4 }, echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
  lab.context = (options = {}) => {
    const context = new AudioContext({ latencyHint: 'interactive', ...options });
    context.resume().catch(() => {});
    return context;
  };
  lab.settle = () => new Promise((r) => setTimeout(r, 300));
  // The probe's module is loaded once into each context.
  lab.loaded = new WeakSet();
  lab.probe = async (context) => {
    if (!lab.loaded.has(context)) await context.audioWorklet.addModule(lab.probeUrl);
    lab.loaded.add(context);
    const node = new AudioWorkletNode(context, 'lab-probe', { numberOfOutputs: 1, outputChannelCount: [1] });
    node.port.onmessage = () => { lab.reports++; };
    return node;
  };
  lab.endProbe = (node) => {
    node.port.postMessage('stop');
    node.port.onmessage = null;
    node.port.close();
  };
  lab.designs = {
    // a context per open, worklet probe, torn down fully before close
    worklet: async (i) => {
      const context = lab.context();
      const stream = await lab.stream(i);
      const node = await lab.probe(context);
      const source = context.createMediaStreamSource(stream);
      const trim = context.createGain();
      source.connect(trim); trim.connect(node); node.connect(context.destination);
      await lab.settle();
      return async () => {
        lab.endProbe(node);
        for (const t of stream.getTracks()) t.stop();
        source.disconnect(); trim.disconnect(); node.disconnect();
        await context.close();
      };
    },
    // the same without any teardown of the port
    worklet_plain: async (i) => {
      const context = lab.context();
      const stream = await lab.stream(i);
      const node = await lab.probe(context);
      const source = context.createMediaStreamSource(stream);
      source.connect(node); node.connect(context.destination);
      await lab.settle();
      return async () => {
        for (const t of stream.getTracks()) t.stop();
        await context.close();
      };
    },
    // a context per open, analysers polled by a timer
    analyser: async (i) => {
      const context = lab.context();
      const stream = await lab.stream(i);
      const source = context.createMediaStreamSource(stream);
      const splitter = context.createChannelSplitter(2);
      const analysers = [0, 1].map(() => { const a = context.createAnalyser(); a.fftSize = 8192; return a; });
      source.connect(splitter);
      analysers.forEach((a, c) => splitter.connect(a, c));
      const mute = context.createGain(); mute.gain.value = 0;
      analysers.forEach((a) => a.connect(mute));
      mute.connect(context.destination);
      const buf = new Float32Array(8192);
      const timer = setInterval(() => { for (const a of analysers) a.getFloatTimeDomainData(buf); lab.reports++; }, 40);
      await lab.settle();
      return async () => {
        clearInterval(timer);
        for (const t of stream.getTracks()) t.stop();
        source.disconnect(); splitter.disconnect(); analysers.forEach((a) => a.disconnect()); mute.disconnect();
        await context.close();
      };
    },
    // a context per open, a script processor
    script: async (i) => {
      const context = lab.context();
      const stream = await lab.stream(i);
      const source = context.createMediaStreamSource(stream);
      const processor = context.createScriptProcessor(1024, 2, 1);
      processor.onaudioprocess = () => { lab.reports++; };
      source.connect(processor); processor.connect(context.destination);
      await lab.settle();
      return async () => {
        processor.onaudioprocess = null;
        for (const t of stream.getTracks()) t.stop();
        source.disconnect(); processor.disconnect();
        await context.close();
      };
    },
    // one context with the worklet for the page's life; a context per open holds the capture source
    bridge: async (i) => {
      if (!lab.main) {
        lab.main = lab.context();
      }
      const main = lab.main;
      const context = lab.context({ sampleRate: main.sampleRate });
      const stream = await lab.stream(i);
      const source = context.createMediaStreamSource(stream);
      const out = context.createMediaStreamDestination();
      source.connect(out);
      const bridged = main.createMediaStreamSource(out.stream);
      const node = await lab.probe(main);
      bridged.connect(node); node.connect(main.destination);
      await lab.settle();
      return async () => {
        lab.endProbe(node);
        for (const t of stream.getTracks()) t.stop();
        for (const t of out.stream.getTracks()) t.stop();
        source.disconnect(); out.disconnect(); bridged.disconnect(); node.disconnect();
        await context.close();
      };
    },
    // only getUserMedia and stop
    stream: async (i) => {
      const stream = await lab.stream(i);
      await lab.settle();
      return async () => { for (const t of stream.getTracks()) t.stop(); };
    },
  };
  lab.run = async (design, from, count) => {
    for (let i = from; i < from + count; i++) {
      const close = await lab.designs[design](i);
      await close();
    }
    return lab.reports;
  };`;

const all = ['worklet', 'worklet_plain', 'analyser', 'script', 'bridge', 'stream'];
const designs = process.env.VELKOR_BENCH_DESIGNS?.split(',') ?? all;

for (const design of designs) {
  const app = await launchApp();
  try {
    const data = join(app.dataHome, 'data');
    await app.session.setTimeouts(0, 60_000, 600_000);
    await app.run(setup);
    const count = async () => {
      await collectGarbage(app);
      return {
        ...webProcessLoad(data),
        capture: webThreadsNamed(data, 'capture-audio'),
        worklets: webThreadsNamed(data, 'AudioWorklet'),
      };
    };
    await app.run(`await window.__lab.run('${design}', 0, 5)`);
    const before = await count();
    await app.run(`await window.__lab.run('${design}', 5, 50)`);
    const after = await count();
    console.log(`${design}_threads_added: ${after.threads - before.threads}`);
    console.log(`${design}_capture_threads_added: ${after.capture - before.capture}`);
    console.log(`${design}_worklet_threads_added: ${after.worklets - before.worklets}`);
    console.log(`${design}_files_added: ${after.files - before.files}`);
    console.log(`${design}_rss_added_mib: ${after.residentMiB - before.residentMiB}`);
  } finally {
    await app.close();
  }
}

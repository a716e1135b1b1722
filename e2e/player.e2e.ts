import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { fixtureBase64, playbackScript } from './playback-bundle';

describe('studio player in the real engine', () => {
  let app: RunningApp;
  let script: string;
  const inPage = <T>(body: string, ...args: unknown[]) =>
    app.run<T>(`${script};\nconst P = __velkorPlayback;\n${body}`, ...args);

  beforeAll(async () => {
    script = await playbackScript();
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it.each([1, 0.8])('plays a 220 Hz sine across the 4 s and 8 s block edges without a discontinuity at rate %s', async (rate) => {
    const result = await inPage<{ edges: number[]; reference: number[]; level: number }>(`
      const rate = arguments[0];
      const from = 2.5;
      const x = await P.renderPlayerOffline({ seconds: 0.2 + 6 / rate, length: 12, tempo: rate, from,
        signal: { kind: 'sine', hz: 220, amplitude: 0.5 } });
      const start = 0.015;
      const edges = [4, 8].map((p) => start + (p - from) / rate);
      const reference = [start + 0.5, start + 3.5].map((t) => t);
      let level = 0;
      for (let n = Math.round(edges[0] * 48000) - 4800; n < Math.round(edges[0] * 48000); n++) level = Math.max(level, Math.abs(x[n]));
      return {
        edges: P.sineResidualAround(x, 220 * rate, 48000, edges, 0.003),
        reference: P.sineResidualAround(x, 220 * rate, 48000, reference, 0.05),
        level,
      };`, rate);
    // Full level at the edges, and no sample there off the sine by more than anywhere else.
    expect(result.level).toBeGreaterThan(0.49);
    const floor = Math.max(...result.reference);
    for (const residual of result.edges) expect(residual).toBeLessThan(Math.max(2 * floor, 2e-4));
  });

  it('fades each loop seam out and in along the host fade curve over 6 ms', async () => {
    const result = await inPage<{ installed: boolean; seams: number[]; middle: number }>(`
      const installed = await P.loadNativeFade((name, args) => window.__velkorBridge.invoke(name, args));
      const x = await P.renderPlayerOffline({ seconds: 1.6, length: 12, loop: { start: 1, end: 1.5 },
        signal: { kind: 'constant', value: 0.5 } });
      const seams = [0.515, 1.015, 1.515].filter((t) => t < 1.58);
      return {
        installed,
        seams: seams.map((t) => P.seamDeviation(x, 48000, t, 0.006, 0.5)),
        middle: x[Math.round(0.8 * 48000)],
      };`);
    expect(result.installed).toBe(true);
    expect(result.middle).toBeCloseTo(0.5, 4);
    expect(result.seams).toHaveLength(3);
    // One sample of timing is 1/48,000 s of a 6 ms curve: at most about 0.5 * pi / 288 off.
    for (const deviation of result.seams) expect(deviation).toBeLessThan(0.006);
  });

  it('fades every seam of a loop played round and round, its later passes shaped by the gains of ended ones', async () => {
    const result = await inPage<{ seams: number[]; middles: number[]; gainsPerPass: number }>(`
      await P.loadNativeFade((name, args) => window.__velkorBridge.invoke(name, args));
      const proto = BaseAudioContext.prototype;
      const createGain = proto.createGain;
      let gains = 0;
      proto.createGain = function () {
        gains++;
        return createGain.call(this);
      };
      let x;
      try {
        x = await P.renderPlayerOffline({ seconds: 4.6, length: 12, loop: { start: 1, end: 1.5 },
          signal: { kind: 'constant', value: 0.5 } });
      } finally {
        proto.createGain = createGain;
      }
      const seams = [];
      for (let t = 0.515; t < 4.52; t += 0.5) seams.push(t);
      // The channels, the tempo route and the stand-in shifter make 11 gains of their own.
      return {
        seams: seams.map((t) => P.seamDeviation(x, 48000, t, 0.006, 0.5)),
        middles: seams.map((t) => x[Math.round((t - 0.25) * 48000)]),
        gainsPerPass: (gains - 11) / (seams.length + 1),
      };`);
    expect(result.seams).toHaveLength(9);
    for (const deviation of result.seams) expect(deviation).toBeLessThan(0.006);
    for (const level of result.middles) expect(level).toBeCloseTo(0.5, 4);
    // Each pass has a cut and an envelope: without reuse two gains a pass.
    expect(result.gainsPerPass).toBeLessThan(1);
  });

  it.each([0, 1])('gives a gain faded to silence, then handed back, out again at %s', async (value) => {
    const levels = await inPage<number[]>(`
      const value = arguments[0];
      const rate = 48000;
      const offline = new OfflineAudioContext(1, rate / 2, rate);
      const one = offline.createConstantSource();
      const pool = new P.GainPool(offline);
      const gain = pool.take(1);
      one.connect(gain).connect(offline.destination);
      gain.gain.setValueCurveAtTime(P.fadeOutCurve, 0.05, 0.006);
      one.start();
      offline.suspend(0.2).then(() => {
        pool.give(gain);
        const again = pool.take(value);
        if (again !== gain) throw new Error('the gain was not reused');
        one.connect(again).connect(offline.destination);
        offline.resume();
      });
      const x = (await offline.startRendering()).getChannelData(0);
      return [0.04, 0.1, 0.3, 0.45].map((t) => x[Math.round(t * rate)]);`, value);
    expect(levels).toEqual([1, 0, value, value]);
  });

  it('keeps the pitch of a 110 Hz tone at tempo 0.5 through the stretch node', async () => {
    const result = await inPage<{ hz: number; rms: number; latency: number; tempo: number; state: string }>(`
      const context = P.contextFactory(AudioContext)();
      const player = new P.StudioPlayer({
        context,
        wallClock: () => performance.now(),
        buildBlock: P.signalBlocks(context, { kind: 'sine', hz: 110, amplitude: 0.4 }),
      });
      try {
        player.load(P.emptyPlayerSources(), undefined, 12);
        player.mix(P.defaultMixer(), false);
        await player.setTempo(0.5);
        const analyser = context.createAnalyser();
        analyser.fftSize = 16384;
        player.output.connect(analyser);
        await player.play();
        await new Promise((resolve) => setTimeout(resolve, 1500));
        const x = new Float32Array(analyser.fftSize);
        analyser.getFloatTimeDomainData(x);
        const tone = P.toneOf(x, context.sampleRate);
        return { ...tone, latency: await player.tempoRoute.prepare(), tempo: player.tempo, state: context.state };
      } finally {
        player.dispose();
      }`);
    expect(result.state).toBe('running');
    expect(result.tempo).toBe(0.5);
    expect(result.latency).toBeGreaterThan(0.05);
    expect(result.rms).toBeGreaterThan(0.05);
    expect(Math.abs(result.hz - 110)).toBeLessThan(2);
  });

  // A player on the page's own engine, playing a 110 Hz tone below 8 s and a 220 Hz tone from there.
  // Its time-stretch node (the real one) is handed over only once \`stretchGate()\` is called, as on
  // a busy machine where the node takes seconds to start; block reads from 8 s on take
  // \`slowBlockMs\` while \`slowBlocks\` is set.
  const slowPlayer = `
    const [slowBlockMs] = arguments;
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const context = P.contextFactory(AudioContext)();
    const low = P.signalBlocks(context, { kind: 'sine', hz: 110, amplitude: 0.4 });
    const high = P.signalBlocks(context, { kind: 'sine', hz: 220, amplitude: 0.4 });
    let slowBlocks = false;
    let stretchGate = () => undefined;
    const gate = new Promise((resolve) => (stretchGate = resolve));
    // When the player began to make the node (once its context runs).
    let asked;
    const creationBegun = new Promise((resolve) => (asked = resolve));
    const player = new P.StudioPlayer({
      context,
      wallClock: () => performance.now(),
      createStretch: (c, options) => {
        asked(performance.now());
        return Promise.all([P.SignalsmithStretch(c, options), gate]).then(([node]) => node);
      },
      buildBlock: async (sources, start, end) => {
        if (slowBlocks && start >= 8) await sleep(slowBlockMs);
        return (start >= 8 ? high : low)(sources, start, end);
      },
    });
    const events = [];
    for (const name of ['play', 'pause', 'ended', 'error', 'seeked']) player.addEventListener(name, () => events.push(name));
    player.load(P.emptyPlayerSources(), undefined, 12);
    player.mix(P.defaultMixer(), false);
    const analyser = context.createAnalyser();
    analyser.fftSize = 16384;
    player.output.connect(analyser);
    const tone = () => {
      const x = new Float32Array(analyser.fftSize);
      analyser.getFloatTimeDomainData(x);
      const { hz, rms } = P.toneOf(x, context.sampleRate);
      return { hz: Number.isFinite(hz) ? hz : -1, rms: Number.isFinite(rms) ? rms : -1 };
    };
    const tempo = (rate) => player.setTempo(rate).then(() => 'set', (error) => String(error));`;

  it('waits at a tempo request for a time-stretch node still being made after start-up gave up on it', async () => {
    const result = await inPage<{ request: string; tempo: number; hz: number; rms: number; waitedMs: number }>(`
      ${slowPlayer}
      try {
        // Start-up gives up on the node after 4 s; a second later it is still being made, and it
        // comes a second after the request.
        await sleep(Math.max(0, (await creationBegun) + 5000 - performance.now()));
        const requested = performance.now();
        setTimeout(stretchGate, 1000);
        const request = await tempo(0.5);
        const waitedMs = performance.now() - requested;
        await player.play();
        await sleep(1500);
        return { request, tempo: player.tempo, waitedMs, ...tone() };
      } finally {
        player.dispose();
      }`, 0);
    expect(result.request).toBe('set');
    expect(result.waitedMs).toBeGreaterThan(900);
    expect(result.tempo).toBe(0.5);
    expect(result.rms).toBeGreaterThan(0.05);
    expect(Math.abs(result.hz - 110)).toBeLessThan(2);
  });

  it('takes a time-stretch node that came after start-up gave up on it into use at the next tempo request', async () => {
    const result = await inPage<{ before: { hz: number; rms: number }; request: string; tempo: number; hz: number; rms: number; paused: boolean; events: string[] }>(`
      ${slowPlayer}
      try {
        // The run starts on the dry path once start-up has waited 4 s for the node, which comes later.
        await player.play();
        await sleep(500);
        const before = tone();
        stretchGate();
        await sleep(2000);
        const request = await tempo(0.5);
        await sleep(1500);
        return { before, request, tempo: player.tempo, paused: player.paused, events, ...tone() };
      } finally {
        player.dispose();
      }`, 0);
    expect(Math.abs(result.before.hz - 110)).toBeLessThan(2);
    expect(result.before.rms).toBeGreaterThan(0.05);
    expect(result.request).toBe('set');
    expect(result.tempo).toBe(0.5);
    expect(result.paused).toBe(false);
    expect(result.events).toEqual(['play']);
    // Half speed with the pitch put back: still 110 Hz, through the node.
    expect(result.rms).toBeGreaterThan(0.05);
    expect(Math.abs(result.hz - 110)).toBeLessThan(2);
  });

  it('lands a loop jump whose block is still read when the tempo changes, at the new rate', async () => {
    const result = await inPage<{ request: string; times: number[]; tones: { hz: number; rms: number }[]; events: string[]; paused: boolean }>(`
      ${slowPlayer}
      stretchGate();
      try {
        await player.play();
        for (let i = 0; i < 500 && player.currentTime < 1; i++) await sleep(10);
        // The jump's block takes 800 ms to read; the tempo changes 300 ms into it.
        slowBlocks = true;
        player.setLoop({ start: 8.5, end: 10 });
        await sleep(300);
        const request = await tempo(0.8);
        await sleep(1200);
        const times = [], tones = [];
        for (let i = 0; i < 6; i++) {
          times.push(player.currentTime);
          tones.push(tone());
          await sleep(400);
        }
        return { request, times, tones, events, paused: player.paused };
      } finally {
        player.dispose();
      }`, 800);
    expect(result.request).toBe('set');
    expect(result.events).toEqual(['play']);
    expect(result.paused).toBe(false);
    for (const t of result.times) {
      expect(t).toBeGreaterThanOrEqual(8.5);
      expect(t).toBeLessThan(10);
    }
    // What is heard is the loop's 220 Hz tone, not the 110 Hz before the jump.
    for (const { hz, rms } of result.tones) {
      expect(rms).toBeGreaterThan(0.05);
      expect(Math.abs(hz - 220)).toBeLessThan(3);
    }
  });

  it('plays a fixture song with a loop at tempo 0.75 in the app', async () => {
    const result = await inPage<{
      events: string[];
      times: number[];
      tempo: number;
      late: number;
      rms: number[];
      paused: boolean;
    }>(`
      const blob = (b64) => new Blob([Uint8Array.fromBase64(b64)], { type: 'audio/wav' });
      const player = P.createPlayer(document.createElement('audio'), P.contextFactory(AudioContext)(), { wallClock: () => performance.now() });
      if (!(player instanceof P.StudioPlayer)) throw new Error('The page made no Web Audio player');
      const events = [];
      for (const name of ['play', 'pause', 'ended', 'error', 'seeked']) player.addEventListener(name, () => events.push(name));
      try {
        const [mix, bass] = await Promise.all([player.clip(blob(arguments[0])), player.clip(blob(arguments[1]))]);
        player.load({ ...P.emptyPlayerSources(), full: { clip: mix, kick: null }, bass, subtract: true }, undefined, 12);
        player.mix(P.defaultMixer(), false);
        const analyser = player.context.createAnalyser();
        analyser.fftSize = 8192;
        player.output.connect(analyser);
        player.setLoop({ start: 2, end: 6 });
        await player.play();
        await player.setTempo(0.75);
        // The first sound to reach the output holds WebKit's audio clock up for up to about a
        // second (the player's clock follows it); measure once the audio runs.
        for (let i = 0; i < 500 && player.currentTime < 2.1; i++) await new Promise((resolve) => setTimeout(resolve, 10));
        const times = [], rms = [];
        for (let i = 0; i < 14; i++) {
          await new Promise((resolve) => setTimeout(resolve, 500));
          times.push(player.currentTime);
          const x = new Float32Array(analyser.fftSize);
          analyser.getFloatTimeDomainData(x);
          rms.push(P.toneOf(x, 48000).rms);
        }
        const result = { events: [...events], times, tempo: player.tempo, late: player.lateSlices, rms, paused: player.paused };
        player.pause();
        return result;
      } finally {
        player.dispose();
      }`, fixtureBase64('songs/modern_motion/mix.wav'), fixtureBase64('songs/modern_motion/bass.wav'));
    expect(result.events).toEqual(['play']);
    expect(result.tempo).toBe(0.75);
    expect(result.paused).toBe(false);
    expect(result.late).toBe(0);
    for (const t of result.times) {
      expect(t).toBeGreaterThanOrEqual(2);
      expect(t).toBeLessThan(6);
    }
    // 7 s at 0.75 covers 5.25 s of track: the 4 s loop wrapped at least once.
    expect(result.times.some((t, i) => i > 0 && t < result.times[i - 1]!)).toBe(true);
    expect(Math.min(...result.rms)).toBeGreaterThan(0.01);
  });
});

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

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { fixtureBase64, kickBodyWorkerScript, playbackScript } from './playback-bundle';

describe('playback primitives in the real engine', () => {
  let app: RunningApp;
  let script: string;
  let workerScript: string;
  const inPage = <T>(body: string, ...args: unknown[]) =>
    app.run<T>(`${script};\nconst P = __velkorPlayback;\n${body}`, ...args);

  beforeAll(async () => {
    [script, workerScript] = await Promise.all([playbackScript(), kickBodyWorkerScript()]);
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('installs the native fade table from dsp_fade', async () => {
    const fade = await inPage<{ installed: boolean; points: number[]; out: number[] }>(`
      const installed = await P.loadNativeFade((name, args) => window.__velkorBridge.invoke(name, args));
      const { fadeIn, fadeOut } = P.currentFade();
      return { installed, points: Array.from(fadeIn), out: Array.from(fadeOut) };`);
    expect(fade.installed).toBe(true);
    expect(fade.points).toHaveLength(33);
    expect([fade.points[0], fade.points[16], fade.points[32]]).toEqual([0, 0.5, 1]);
    expect(fade.points[8]).toBeCloseTo(0.1464466, 6);
    expect(fade.out).toEqual([...fade.points].reverse());
  });

  it('reads [3, 5] s by range as the same frames as a whole-file decode', async () => {
    const result = await inPage<Record<string, { ranged: boolean; length: number; rate: number; maxDiff: number; interiorDiff: number }>>(`
      const bytes = Uint8Array.fromBase64(arguments[0]);
      const blob = new Blob([bytes], { type: 'audio/wav' });
      const out = {};
      for (const rate of [22050, 48000]) {
        const reader = await P.openClipReader(blob, rate);
        const ranged = await reader.read(3, 5);
        const whole = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.slice().buffer);
        const i0 = Math.round(3 * rate);
        const edge = Math.round(0.005 * rate);
        let maxDiff = 0, interiorDiff = 0;
        for (let c = 0; c < ranged.numberOfChannels; c++) {
          const a = ranged.getChannelData(c), b = whole.getChannelData(c);
          for (let k = 0; k < a.length; k++) {
            const d = Math.abs(a[k] - b[i0 + k]);
            maxDiff = Math.max(maxDiff, d);
            if (k >= edge && k < a.length - edge) interiorDiff = Math.max(interiorDiff, d);
          }
        }
        out[rate] = { length: ranged.length, rate: ranged.sampleRate, maxDiff, interiorDiff };
      }
      return out;`, fixtureBase64('songs/modern_motion/mix.wav'));
    expect(result[22050]).toMatchObject({ length: 44100, rate: 22050 });
    expect(result[22050]!.maxDiff).toBeLessThan(1e-3);
    // The platform's resampler leaves up to two frames off the end of every decoded file.
    expect(result[48000]!.rate).toBe(48000);
    expect(result[48000]!.length).toBeGreaterThanOrEqual(95996);
    expect(result[48000]!.length).toBeLessThanOrEqual(96000);
    // Resampling a slice on its own differs from the whole file only within a few ms of its edges,
    // which the player's 1 s read margins cut away.
    expect(result[48000]!.interiorDiff).toBeLessThan(1e-3);
  });

  it('joins blocks 0 to 2 of a song read by range into the whole-file decode', async () => {
    const result = await inPage<{ lengths: number[]; total: number; maxDiff: number }>(`
      const bytes = Uint8Array.fromBase64(arguments[0]);
      const rate = 48000;
      const context = new OfflineAudioContext(2, 1, rate);
      const reader = await P.openClipReader(new Blob([bytes]), rate);
      const engine = P.pageVariantEngine(context, async () => undefined);
      const sources = { ...P.emptyPlayerSources(), full: { clip: reader } };
      const blocks = [];
      for (const k of [0, 1, 2]) blocks.push((await P.buildBlockVariants(sources, 4 * k, 4 * k + 4, engine)).full);
      const whole = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.slice().buffer);
      let offset = 0, maxDiff = 0;
      for (const block of blocks) {
        for (let c = 0; c < 2; c++) {
          const a = block.getChannelData(c), b = whole.getChannelData(c);
          for (let k = 0; k < a.length; k++) maxDiff = Math.max(maxDiff, Math.abs(a[k] - b[offset + k]));
        }
        offset += block.length;
      }
      return { lengths: blocks.map((b) => b.length), total: whole.length, maxDiff };`, fixtureBase64('songs/modern_motion/mix.wav'));
    expect(result.lengths.slice(0, 2)).toEqual([192000, 192000]);
    expect(result.lengths.reduce((a, b) => a + b)).toBe(result.total);
    expect(result.maxDiff).toBeLessThan(1e-3);
  });

  it('renders the low shelf: about -24 dB at 50 Hz, unchanged at 2 kHz', async () => {
    const gains = await inPage<number[]>(`
      const rate = 48000;
      const context = new OfflineAudioContext(1, 1, rate);
      const out = [];
      for (const hz of [50, 2000]) {
        const buffer = context.createBuffer(1, rate, rate);
        const data = buffer.getChannelData(0);
        for (let k = 0; k < rate; k++) data[k] = Math.sin(2 * Math.PI * hz * k / rate);
        const shelved = (await P.renderLowShelf(buffer)).getChannelData(0);
        let peak = 0;
        for (let k = rate / 2; k < rate; k++) peak = Math.max(peak, Math.abs(shelved[k]));
        out.push(peak);
      }
      return out;`);
    expect(20 * Math.log10(gains[0]!)).toBeLessThan(-20);
    expect(gains[1]).toBeGreaterThan(0.95);
    expect(gains[1]).toBeLessThan(1.05);
  });

  it('gets a kick body from the worker for a kick stem', async () => {
    const result = await inPage<{ channels: number; lengthDiff: number; rate: number; peak: number }>(`
      const bytes = Uint8Array.fromBase64(arguments[0]);
      const worker = new Worker(URL.createObjectURL(new Blob([arguments[1]], { type: 'text/javascript' })));
      const context = new OfflineAudioContext(2, 1, 48000);
      const client = P.createKickBodyClient(worker, {
        makeBuffer: (channels, rate) => {
          const b = context.createBuffer(channels.length, channels[0].length, rate);
          channels.forEach((c, i) => b.copyToChannel(c, i));
          return b;
        },
      });
      const reader = await P.openClipReader(new Blob([bytes]), 48000);
      const kick = await reader.read(0, 4);
      const body = await client.requestKickBody(kick);
      worker.terminate();
      if (!body) return null;
      let peak = 0;
      for (const x of body.getChannelData(0)) peak = Math.max(peak, Math.abs(x));
      return { channels: body.numberOfChannels, lengthDiff: body.length - kick.length, rate: body.sampleRate, peak };`,
      fixtureBase64('songs/modern_motion/kick.wav'), workerScript);
    expect(result).toMatchObject({ channels: 2, lengthDiff: 0, rate: 48000 });
    expect(result.peak).toBeGreaterThan(0.001);
    expect(result.peak).toBeLessThan(0.32 * 0.21 * 1.01);
  });
});

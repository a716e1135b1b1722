// ./bench variants: how long one 4 s block of stem variants takes to build in the real engine, for
// each way the player can be loaded. The player asks for a block 2 s before it is heard.
import { writeFileSync } from 'node:fs';
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { fixtureSong } from './harness/fixtures';
import { fixtureBase64, kickBodyWorkerScript, playbackScript } from './playback-bundle';

const song = 'modern_motion';
const runs = Number(process.env.VELKOR_BENCH_RUNS ?? 20);

let app: RunningApp;
beforeAll(async () => {
  app = await launchApp();
});
afterAll(async () => {
  await app?.close();
});

it('builds block variants', async () => {
  const [script, workerScript] = await Promise.all([playbackScript(), kickBodyWorkerScript()]);
  const truth = JSON.parse(readFileSync(fixtureSong(song, 'truth.json'), 'utf8'));
  const files = ['mix', 'bass', 'kick'].map((f) => fixtureBase64(`songs/${song}/${f}.wav`));
  const timings = await app.run<Record<string, number[]>>(
    `${script};
    const P = __velkorPlayback;
    const [mixB64, bassB64, kickB64, kickTimes, workerCode, runs] = arguments;
    const rate = 48000;
    const blob = (b64) => new Blob([Uint8Array.fromBase64(b64)], { type: 'audio/wav' });
    const [mix, bass, kick] = [blob(mixB64), blob(bassB64), blob(kickB64)];
    const clip = (b) => P.openClipReader(b, rate);
    const context = new OfflineAudioContext(2, 1, rate);
    const makeBuffer = (channels, r) => {
      const b = context.createBuffer(channels.length, channels[0].length, r);
      channels.forEach((c, i) => b.copyToChannel(c, i));
      return b;
    };
    const worker = new Worker(URL.createObjectURL(new Blob([workerCode], { type: 'text/javascript' })));
    const kickBody = P.createKickBodyClient(worker, { makeBuffer });
    const engine = P.pageVariantEngine(context, kickBody.requestKickBody);
    const hits = kickTimes.map((t, i) => ({ start: t, end: Math.min(t + 0.14, kickTimes[i + 1] ?? Infinity) }));
    // A kick pattern as the analysis would give it: the first kick's low band at 1 kHz as template.
    const low = (await new OfflineAudioContext(1, 1, 8000).decodeAudioData(await kick.arrayBuffer())).getChannelData(0);
    const first = Math.round(kickTimes[0] * 1000);
    const averaged = Float32Array.from({ length: 136 }, (_, j) => {
      let s = 0;
      for (let n = 0; n < 8; n++) s += low[(first + j) * 8 + n] ?? 0;
      return s / 8;
    });
    const pattern = { hits: kickTimes.map((t) => ({ index: Math.round(t * 1000), score: 1, scale: 1 })), averaged, sampleRate: 1000 };
    const info = (withPattern) => ({ hits, levelDb: -20, calibration: 1, ...(withPattern ? { pattern } : {}) });
    const configurations = {
      bass_only: { bass: await clip(bass), bassKicks: hits },
      full_low_shelf: { full: { clip: await clip(mix), kick: info(false) } },
      full_pattern: { full: { clip: await clip(mix), kick: info(true) } },
      full_minus_bass: { full: { clip: await clip(mix), kick: info(false) }, bass: await clip(bass), bassKicks: hits, subtract: true },
      separated: {
        full: { clip: await clip(mix), kick: info(false) },
        separate: { clip: await clip(mix), kick: info(false) },
        bass: await clip(bass),
        kick: await clip(kick),
        bassKicks: hits,
        subtract: true,
      },
    };
    const out = {};
    for (const [name, partial] of Object.entries(configurations)) {
      const sources = { ...P.emptyPlayerSources(), ...partial };
      for (let i = 0; i < 2; i++) await P.buildBlockVariants(sources, 4, 8, engine);
      out[name] = [];
      for (let i = 0; i < runs; i++) {
        const start = 4 * (1 + (i % 2));
        const t0 = performance.now();
        const variants = await P.buildBlockVariants(sources, start, start + 4, engine);
        out[name].push(performance.now() - t0);
        if (!variants.full && !variants.bass) throw new Error(name + ' built nothing');
      }
    }
    worker.terminate();
    return out;`,
    ...files, truth.kicks as number[], workerScript, runs,
  );
  const outPath = process.env.VELKOR_BENCH_OUT;
  if (outPath) writeFileSync(outPath, JSON.stringify(timings));
});

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, repositoryRoot, type RunningApp } from './harness/app';
import { differingSamples, readFloatWav, writeFloatWav } from './harness/float-wav';
import { fixtureSong } from './harness/fixtures';
import { bundlePageModule } from './harness/page-bundle';

const song = fixtureSong('modern_motion', 'mix.wav');
const separateTool = join(repositoryRoot, 'build', 'separator', 'velkor-separate');

// Page script prologue: the client module, the song decoded at 44,100 Hz, and the host the client
// runs on (the app's own bridge).
function pagePrologue(client: string): string {
  return `${client}
    const [wavBase64] = args;
    const bytes = Uint8Array.fromBase64(wavBase64);
    const buffer = await new OfflineAudioContext(2, 1, 44100).decodeAudioData(bytes.buffer);
    const bridge = window.__velkorBridge;
    const host = { invoke: bridge.invoke, channel: (f) => bridge.channel(f), now: () => performance.now() };
    const base64 = (a) => new Uint8Array(a.buffer, a.byteOffset, a.byteLength).toBase64();`;
}

function floats(base64: string): Float32Array {
  const bytes = Buffer.from(base64, 'base64');
  return new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
}

interface Separated {
  rate: number;
  input: string[];
  planes: string[];
  progress: number[];
}

describe('separation through the real host', () => {
  let app: RunningApp;
  let prologue: string;
  const wav = readFileSync(song).toString('base64');

  beforeAll(async () => {
    prologue = pagePrologue(await bundlePageModule('frontend/separation/native-separation.ts', 'VelkorSeparation'));
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('gives the planes the command-line separator writes for the same samples', async () => {
    const separated = await app.run<Separated>(
      `${prologue}
       const progress = [];
       const result = await VelkorSeparation.runNativeSeparation(
         buffer, { onProgress: (p) => progress.push(p.percent) }, host);
       return {
         rate: buffer.sampleRate,
         input: [buffer.getChannelData(0), buffer.getChannelData(1)].map(base64),
         planes: [result.bassMono, result.noBassLeft, result.noBassRight, result.kickMono].map(base64),
         progress,
       };`,
      wav,
    );
    expect(separated.rate).toBe(44_100);
    const { progress } = separated;
    expect(progress.at(-1)).toBe(100);
    for (let i = 1; i < progress.length; i++) expect(progress[i]).toBeGreaterThan(progress[i - 1]);
    // Upload, run and read-back each reported.
    expect(progress.some((p) => p > 5 && p < 92)).toBe(true);

    const work = mkdtempSync(join(tmpdir(), 'velkor-separation-'));
    try {
      const input = separated.input.map(floats);
      writeFloatWav(join(work, 'in.wav'), 44_100, input);
      execFileSync(separateTool, [join(work, 'in.wav'), join(work, 'out')], { stdio: 'ignore' });
      const [bass] = readFloatWav(join(work, 'out', 'bass.wav'));
      const [left, right] = readFloatWav(join(work, 'out', 'no_bass.wav'));
      const [kick] = readFloatWav(join(work, 'out', 'kick.wav'));
      const planes = separated.planes.map(floats);
      expect(planes[0].length).toBe(input[0].length);
      expect([bass, left, right, kick].map((want, i) => differingSamples(planes[i], want))).toEqual([0, 0, 0, 0]);
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  });

  it('rejects an aborted run with the reason and lets the job expire', async () => {
    const outcome = await app.run<{ rejection: unknown; abortedAt: number; laterRead: unknown }>(
      `${prologue}
       const controller = new AbortController();
       const id = VelkorSeparation.peekNextSeparationJobId();
       let abortedAt = -1;
       const rejection = await VelkorSeparation.runNativeSeparation(buffer, {
         signal: controller.signal,
         onProgress: (p) => {
           // The first whole percent of the run itself.
           if (p.percent > 5 && abortedAt < 0) { abortedAt = p.percent; controller.abort('stopped by the user'); }
         },
       }, host).then(() => 'resolved', (reason) => reason);
       const laterRead = await bridge.invoke('dsp_read', { id, offset: 0, frames: 1 }).then(() => 'resolved', (e) => e);
       return { rejection, abortedAt, laterRead };`,
      wav,
    );
    expect(outcome.rejection).toBe('stopped by the user');
    expect(outcome.abortedAt).toBeGreaterThan(5);
    expect(outcome.abortedAt).toBeLessThan(92);
    expect(outcome.laterRead).toBe('DSP job expired');
  });

  it('copies read replies into the named arrays only when they fit them exactly', async () => {
    const outcome = await app.run<Record<string, unknown>>(
      `const bridge = window.__velkorBridge;
       const id = 3999999999, frames = 5000;
       await bridge.invoke('dsp_begin', { id, rate: 8000, frames, minHz: 35 });
       const body = new Float32Array(1 + 2 * frames);
       new DataView(body.buffer).setUint32(0, id, true);
       for (let i = 1; i < body.length; i++) body[i] = Math.sin(i * 0.37) * 0.5;
       await bridge.invoke('dsp_upload', body.buffer);
       await bridge.invoke('dsp_run', { id, progress: bridge.channel(() => {}) });
       const same = (a, b) => {
         const want = new Uint8Array(b);
         return a.byteLength === want.byteLength && a.every((x, i) => x === want[i]);
       };
       const read = (offset, n, into) => bridge.invoke('dsp_read', { id, offset, frames: n }, { into });
       const check = async (offset, n) => {
         const plain = await read(offset, n);
         // Views at odd places of larger arrays, the four planes into four arrays.
         const planes = [0, 1, 2, 3].map(() => new Float32Array(n + 3).fill(7));
         const into = planes.map((p) => p.subarray(1, 1 + n));
         const reply = await read(offset, n, into);
         const joined = new Uint8Array(16 * n);
         into.forEach((v, i) => joined.set(new Uint8Array(v.buffer, v.byteOffset, v.byteLength), 4 * n * i));
         return reply === into && same(joined, plain) && planes.every((p) => p[0] === 7 && p[n + 1] === 7);
       };
       // 16 x 4,500 bytes travel in a memory file, 16 x 100 inside the message.
       const large = await check(0, 4500);
       const small = await check(4900, 100);
       const tooLong = [new Float32Array(4 * 100 + 1)];
       const misfit = await read(0, 100, tooLong);
       await bridge.invoke('dsp_cancel', { id });
       return {
         large,
         small,
         misfitIsBytes: misfit instanceof ArrayBuffer && misfit.byteLength === 1600,
         misfitUntouched: tooLong[0].every((x) => x === 0),
       };`,
    );
    expect(outcome).toEqual({ large: true, small: true, misfitIsBytes: true, misfitUntouched: true });
  });

  it('refuses an oversized upload body at the bridge, before any job is looked at', async () => {
    const outcomes = await app.run<string[]>(
      `const bridge = window.__velkorBridge;
       const outcome = (p) => p.then(() => 'resolved', (e) => String(e));
       // No job is open: within the limit the job host answers, past it the bridge does.
       return [
         await outcome(bridge.invoke('dsp_upload', new ArrayBuffer(4 + 8 * 32768))),
         await outcome(bridge.invoke('dsp_upload', new ArrayBuffer(4 + 8 * 32769))),
         await outcome(bridge.invoke('dsp_upload', { id: 1 })),
       ];`,
    );
    expect(outcomes).toEqual(['DSP job expired', 'Invalid PCM chunk size', 'Expected binary PCM']);
  });
});

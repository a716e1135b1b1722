// The transcription worker in the real engine: its bundled module runs as a module worker, takes
// the job's sample buffers by transfer and answers each request by id.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { build } from 'vite';
import { launchApp, repositoryRoot, type RunningApp } from './harness/app';

/** The worker and everything it imports as one module, as the page build would ship it. */
async function workerBundle(): Promise<string> {
  const output = await build({
    configFile: false,
    root: repositoryRoot,
    logLevel: 'error',
    build: {
      write: false,
      minify: false,
      lib: { entry: 'frontend/analysis/transcription.worker.ts', formats: ['es'], fileName: 'transcription-worker' },
    },
  });
  const results = Array.isArray(output) ? output : [output];
  for (const result of results) {
    if ('output' in result) {
      const chunk = result.output.find((item) => item.type === 'chunk');
      if (chunk !== undefined && chunk.type === 'chunk') return chunk.code;
    }
  }
  throw new Error('no worker bundle');
}

describe('transcription worker', () => {
  let app: RunningApp;
  let code: string;
  beforeAll(async () => {
    code = await workerBundle();
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('moves the samples in, answers by id and moves the bass peaks back', async () => {
    const outcome = await app.run<{
      movedIn: boolean;
      notes: number[];
      bpm: number | null;
      peaks: { typed: boolean; length: number };
      failed: { id: number; hasResult: boolean };
    }>(
      `
      const url = URL.createObjectURL(new Blob([arguments[0]], { type: 'text/javascript' }));
      const worker = new Worker(url, { type: 'module' });
      const replies = new Map();
      const waiters = new Map();
      worker.onmessage = (event) => {
        const waiter = waiters.get(event.data.id);
        if (waiter) waiter(event.data);
        else replies.set(event.data.id, event.data);
      };
      const reply = (id) => replies.has(id) ? Promise.resolve(replies.get(id)) : new Promise((resolve) => waiters.set(id, resolve));

      const rate = 8000;
      const bass = new Float32Array(6 * rate);
      [33, 36, 38, 40, 43, 40, 38, 36, 33, 31, 33].forEach((midi, n) => {
        const hz = 440 * 2 ** ((midi - 69) / 12);
        const first = Math.round((0.3 + 0.5 * n) * rate);
        for (let i = 0; i < 0.45 * rate; i++) {
          const t = i / rate;
          const tone = Math.sin(2 * Math.PI * hz * t) + 0.5 * Math.sin(4 * Math.PI * hz * t);
          bass[first + i] += 0.4 * Math.min(1, t / 0.003) * Math.exp(-t / 0.5) * tone;
        }
      });
      const song = bass.slice();
      worker.postMessage({ id: 1, job: { channels: [bass], sampleRate: rate } }, [bass.buffer]);
      const movedIn = bass.byteLength === 0;
      worker.postMessage({ id: 2, job: { channels: [song], sampleRate: rate, inspectKick: true, peakBins: 1024 } }, [song.buffer]);
      worker.postMessage({ id: 3, job: { sampleRate: rate } });

      const [first, second, third] = [await reply(1), await reply(2), await reply(3)];
      worker.terminate();
      URL.revokeObjectURL(url);
      return {
        movedIn,
        notes: first.result.notes.map((note) => note.midi),
        bpm: first.result.bpm ?? null,
        peaks: { typed: second.result.bassPeaks instanceof Float32Array, length: second.result.bassPeaks.length },
        failed: { id: third.id, hasResult: 'result' in third },
      };`,
      code,
    );
    expect(outcome).toEqual({
      movedIn: true,
      notes: [33, 36, 38, 40, 43, 40, 38, 36, 33, 31, 33],
      bpm: 120,
      peaks: { typed: true, length: 1024 },
      failed: { id: 3, hasResult: false },
    });
  });
});

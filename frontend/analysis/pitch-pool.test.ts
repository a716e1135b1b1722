import { describe, expect, it } from 'vitest';
import { fixtureSongChannels } from '../testing/fixture-songs';
import { fakePitchHelper as helper } from '../testing/fake-pitch-helper';
import { answerPitchRange, createPitchPool, splitFrames, startTranscriptionPool, transcriptionPoolSize, type PoolHelper } from './pitch-pool';
import { measureFramePitches, type PitchInput } from './analyse-bass';
import { handleTranscribeRequest, transcribeSteps, type PitchSearch, type ReplyMessage } from './transcribe-job';
import { createTranscriptionQueue } from './transcription-queue';
import type { BassJobResult } from './transcribe-messages';

const rate = 8000;

const fixtureSong = (file: string) => fixtureSongChannels('run_for_your_life', file, rate);

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** The transcription worker's answer to `request`, its pitch search done by `search`. */
function handleTranscribeRequestWith(request: unknown, search: PitchSearch): Promise<ReplyMessage> {
  return new Promise((resolve) => createTranscriptionQueue((reply, transfer) => resolve({ reply, transfer: transfer as ArrayBuffer[] }), search).take(request));
}

describe('the pitch pool', () => {
  const bass = fixtureSong('bass.wav');
  const kick = fixtureSong('kick.wav');
  const request = (source: 'stem' | 'dsp') => ({
    id: 4,
    job: { channels: bass.map((c) => c.slice()), sampleRate: rate, source, kickChannels: kick.map((c) => c.slice()) },
  });

  it.each([
    { source: 'stem', helpers: 1 },
    { source: 'stem', helpers: 3 },
    { source: 'dsp', helpers: 2 },
  ] as const)('gives a fixture song the one-worker notes and analysis ($source, $helpers helpers)', async ({ source, helpers }) => {
    const alone = handleTranscribeRequest(request(source)).reply as { result: BassJobResult };
    expect(alone.result.analysis.candidates.length).toBeGreaterThan(10);
    const ports = Array.from({ length: helpers }, () => helper());
    const search = createPitchPool(ports);
    await settle();
    const pooled = await handleTranscribeRequestWith(request(source), search);
    expect(pooled.reply).toEqual(alone);
    expect(ports.map((p) => p.requests)).toEqual(ports.map(() => 1));
  });

  it.each([
    { othersWaiting: false, helpers: 2, byHelpers: 2 / 3 },
    { othersWaiting: true, helpers: 2, byHelpers: 1 },
    { othersWaiting: true, helpers: 0, byHelpers: 0 },
  ])(
    'leaves the whole search to the helpers only while other requests wait and there are helpers ($helpers helpers, others waiting: $othersWaiting)',
    async ({ othersWaiting, helpers, byHelpers }) => {
      const input = transcribeSteps(request('dsp')).next().value as PitchInput;
      const frames = input.energy.length;
      const ports = Array.from({ length: helpers }, () => helper());
      const asked: number[] = [];
      for (const port of ports) {
        const post = port.postMessage.bind(port);
        port.postMessage = (message) => {
          asked.push(message.to - message.from);
          post(message);
        };
      }
      const search = createPitchPool(ports);
      await settle();
      expect(await search(input, othersWaiting)).toEqual(measureFramePitches(input, 0, frames));
      expect(asked.reduce((sum, n) => sum + n, 0)).toBe(Math.floor(frames * byHelpers));
    },
  );

  it('fails the request when a helper fails its range, and answers the next one', async () => {
    const failing = createPitchPool([helper('fail')]);
    await settle();
    expect((await handleTranscribeRequestWith(request('stem'), failing)).reply).toEqual({ id: 4 });
    const good = createPitchPool([helper()]);
    await settle();
    expect((await handleTranscribeRequestWith(request('stem'), good)).reply).toHaveProperty('result');
  });

  it('fails the request a dead helper was searching for, and answers the next one without it', async () => {
    const dead = helper('dies');
    const living = helper();
    const pool = createPitchPool([dead, living]);
    await settle();
    const first = handleTranscribeRequestWith(request('stem'), pool);
    for (let i = 0; i < 1000 && dead.requests === 0; i++) await settle();
    expect(dead.requests).toBe(1);
    pool.helperFailed(0);
    expect((await first).reply).toEqual({ id: 4 });
    const second = await handleTranscribeRequestWith(request('stem'), pool);
    expect(second.reply).toEqual(handleTranscribeRequest(request('stem')).reply);
    expect([dead.requests, living.requests]).toEqual([1, 2]);
  });

  it('never waits for a helper that did not start', async () => {
    const silent = helper('silent');
    const search = createPitchPool([silent]);
    await settle();
    const pooled = await handleTranscribeRequestWith(request('stem'), search);
    expect(pooled.reply).toEqual(handleTranscribeRequest(request('stem')).reply);
    expect(silent.requests).toBe(0);
  });

  it('answers a malformed range with its id alone', () => {
    expect(answerPitchRange({ id: 3, input: { energy: new Float32Array(4) }, from: 2, to: 9 }).reply).toEqual({ id: 3 });
    expect(answerPitchRange(null).reply).toEqual({ id: 0 });
  });
});

describe('startTranscriptionPool', () => {
  class FakeHelper extends EventTarget implements PoolHelper {
    terminated = false;
    postMessage(): void {}
    terminate(): void {
      this.terminated = true;
    }
  }

  it('stops a helper that fails and tells the transcription worker which one it was', () => {
    const posted: unknown[] = [];
    const worker = { postMessage: (message: unknown) => posted.push(message) };
    const helpers: FakeHelper[] = [];
    startTranscriptionPool(4, () => worker, () => {
      const helper = new FakeHelper();
      helpers.push(helper);
      return helper;
    });
    expect(posted).toHaveLength(1);
    helpers[1]!.dispatchEvent(new Event('error'));
    expect(helpers.map((h) => h.terminated)).toEqual([false, true, false]);
    expect(posted.at(-1)).toEqual({ pitchHelperFailed: 1 });
  });
});

describe('splitFrames', () => {
  it.each([
    { frames: 10, parts: 1, ranges: [[0, 10]] },
    { frames: 10, parts: 3, ranges: [[0, 3], [3, 6], [6, 10]] },
    { frames: 2, parts: 4, ranges: [[0, 0], [0, 1], [1, 1], [1, 2]] },
    { frames: 0, parts: 2, ranges: [[0, 0], [0, 0]] },
  ])('cuts $frames frames into $parts ranges', ({ frames, parts, ranges }) => {
    expect(splitFrames(frames, parts)).toEqual(ranges);
  });
});

describe('transcriptionPoolSize', () => {
  it.each([
    [undefined, 1],
    [0, 1],
    [1, 1],
    [2, 1],
    [4, 3],
    [8, 4],
    [64, 4],
    [Number.NaN, 1],
  ])('%s cores give %i workers', (cores, size) => {
    expect(transcriptionPoolSize(cores)).toBe(size);
  });
});

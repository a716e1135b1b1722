import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { decodeWavForTest } from '../testing/fake-audio';
import { answerPitchRange, createPitchPool, splitFrames, transcriptionPoolSize, type PitchHelperPort } from './pitch-pool';
import type { PitchRangeReply, PitchRangeRequest } from './pitch-search-messages';
import { handleTranscribeRequest, handleTranscribeRequestWith } from './transcribe-job';
import type { BassJobResult } from './transcribe-messages';

const rate = 8000;

function fixtureSong(file: string): Float32Array[] {
  let folder = __dirname;
  while (!existsSync(join(folder, 'shared', 'fixtures')) && dirname(folder) !== folder) folder = dirname(folder);
  const bytes = readFileSync(join(folder, 'shared', 'fixtures', 'songs', 'run_for_your_life', file));
  const buffer = decodeWavForTest(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength), rate);
  return Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice());
}

type Behaviour = 'answer' | 'fail' | 'silent';

/** A helper's channel end whose far side answers asynchronously and with cloned data, as a worker would. */
function helper(behaviour: Behaviour = 'answer'): PitchHelperPort & { requests: number } {
  const port: PitchHelperPort & { requests: number } = {
    onmessage: null,
    requests: 0,
    postMessage(message: PitchRangeRequest) {
      port.requests++;
      const copy = structuredClone(message);
      setTimeout(() => {
        const reply: PitchRangeReply = behaviour === 'fail' ? { id: copy.id } : answerPitchRange(copy).reply;
        port.onmessage?.({ data: structuredClone(reply) } as MessageEvent<PitchRangeReply>);
      }, 0);
    },
  };
  if (behaviour !== 'silent') queueMicrotask(() => port.onmessage?.({ data: { ready: true } } as MessageEvent<{ ready: true }>));
  return port;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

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

  it('fails the request when a helper fails its range, and answers the next one', async () => {
    const failing = createPitchPool([helper('fail')]);
    await settle();
    expect((await handleTranscribeRequestWith(request('stem'), failing)).reply).toEqual({ id: 4 });
    const good = createPitchPool([helper()]);
    await settle();
    expect((await handleTranscribeRequestWith(request('stem'), good)).reply).toHaveProperty('result');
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

import { describe, expect, it } from 'vitest';
import { fixtureSongChannels } from '../testing/fixture-songs';
import { fakePitchHelper } from '../testing/fake-pitch-helper';
import { measureFramePitches, type FramePitches, type PitchInput } from './analyse-bass';
import { createPitchPool } from './pitch-pool';
import { handleTranscribeRequest, type PitchSearch } from './transcribe-job';
import type { TranscribeReply } from './transcribe-messages';
import { createTranscriptionQueue } from './transcription-queue';

const rate = 8000;

const fixture = (file: string) => fixtureSongChannels('modern_motion', file, rate);

const bass = fixture('bass.wav');
const kick = fixture('kick.wav');
const mix = fixture('mix.wav');

const bassJob = (id: number) => ({
  id,
  job: { channels: bass.map((c) => c.slice()), sampleRate: rate, source: 'dsp', kickChannels: kick.map((c) => c.slice()) },
});
const inspectJob = (id: number, channels: Float32Array[]) => ({
  id,
  job: { channels: channels.map((c) => c.slice()), sampleRate: rate, inspectKick: true, peakBins: 4800 },
});
// A separation's requests, in the flow's order (the kick stem, the bass with the kick, the
// backing), then a malformed one.
const requests = () => [inspectJob(1, kick), bassJob(2), inspectJob(3, mix), { id: 4, job: { channels: [] } }];
const alone = requests().map((request) => structuredClone(handleTranscribeRequest(request).reply));

function queueWith(search: PitchSearch) {
  const replies: TranscribeReply[] = [];
  const queue = createTranscriptionQueue((reply) => replies.push(structuredClone(reply)), search);
  return { replies, take: (list: unknown[]) => list.forEach((request) => queue.take(request)) };
}

const turns = (n = 20) => new Promise((resolve) => setTimeout(resolve, n));
const until = async (done: () => boolean) => {
  while (!done()) await turns(5);
};

/** A search answered by hand. */
function heldSearch() {
  const calls: { input: PitchInput; othersWaiting?: boolean; answer: (found: FramePitches | Error) => void }[] = [];
  const search: PitchSearch = (input, othersWaiting) =>
    new Promise((resolve, reject) =>
      calls.push({ input, othersWaiting, answer: (found) => (found instanceof Error ? reject(found) : resolve(found)) }),
    );
  return { calls, search };
}

describe('the transcription queue', () => {
  it.each([
    { helpers: 0, delayMs: 0 },
    { helpers: 1, delayMs: 0 },
    { helpers: 3, delayMs: 0 },
    // Helpers slow enough that the backing's inspect job is done before the bass job.
    { helpers: 2, delayMs: 300 },
  ])('answers in request order with the one-worker results ($helpers helpers, $delayMs ms late)', async ({ helpers, delayMs }) => {
    const queue = queueWith(createPitchPool(Array.from({ length: helpers }, () => fakePitchHelper('answer', delayMs))));
    await turns();
    queue.take(requests());
    await until(() => queue.replies.length === 4);
    expect(queue.replies).toEqual(alone);
    expect(alone[3]).toEqual({ id: 4 });
  });

  it('runs the requests behind a bass job while its pitches are searched elsewhere, and answers them after it', async () => {
    const { calls, search } = heldSearch();
    const queue = queueWith(search);
    queue.take([bassJob(1), inspectJob(2, mix), inspectJob(3, kick)]);
    await until(() => calls.length === 1);
    await turns(300);
    expect(queue.replies).toEqual([]);
    calls[0]!.answer(measureFramePitches(calls[0]!.input, 0, calls[0]!.input.energy.length));
    await until(() => queue.replies.length === 3);
    expect(queue.replies).toEqual([bassJob(1), inspectJob(2, mix), inspectJob(3, kick)].map((r) => handleTranscribeRequest(r).reply));
  });

  it.each([
    { behind: 0, othersWaiting: false },
    { behind: 1, othersWaiting: true },
  ])('tells the search whether requests wait behind the bass job ($behind behind)', async ({ behind, othersWaiting }) => {
    const { calls, search } = heldSearch();
    const queue = queueWith(search);
    queue.take([bassJob(1), ...(behind ? [inspectJob(2, kick)] : [])]);
    await until(() => calls.length === 1);
    expect(calls[0]!.othersWaiting).toBe(othersWaiting);
    calls[0]!.answer(measureFramePitches(calls[0]!.input, 0, calls[0]!.input.energy.length));
    await until(() => queue.replies.length === 1 + behind);
  });

  it('answers a failed search with the id alone, and the request behind it in turn', async () => {
    const { calls, search } = heldSearch();
    const queue = queueWith(search);
    queue.take([bassJob(5)]);
    await until(() => calls.length === 1);
    queue.take([inspectJob(6, kick)]);
    calls[0]!.answer(new Error('a helper failed'));
    await until(() => queue.replies.length === 2);
    expect(queue.replies).toEqual([{ id: 5 }, handleTranscribeRequest(inspectJob(6, kick)).reply]);
  });
});

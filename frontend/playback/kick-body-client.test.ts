import { describe, expect, it } from 'vitest';
import type { KickBodyReply, KickBodyRequest } from './kick-body-messages';
import { FakeAudioBuffer } from '../testing/fake-audio';
import { FakeWorker } from '../testing/fake-worker';
import { createKickBodyClient } from './kick-body-client';

type KickBodyWorker = FakeWorker<KickBodyRequest, KickBodyReply>;

function setup(timeoutMs = 1000) {
  const worker: KickBodyWorker = new FakeWorker();
  const timers: (() => void)[] = [];
  const client = createKickBodyClient(worker, {
    makeBuffer: (channels, rate) => FakeAudioBuffer.of(channels, rate),
    timeoutMs,
    setTimer: (callback) => timers.push(callback),
    clearTimer: () => {},
  });
  return { worker, client, timers };
}

const stereo = () => FakeAudioBuffer.of([Float32Array.of(1, 2, 3), Float32Array.of(4, 5, 6)], 22050);

describe('requestKickBody', () => {
  it('posts copies by transfer and builds a buffer from its own reply only', async () => {
    const { worker, client } = setup();
    const input = stereo();
    const pending = client.requestKickBody(input);
    const { message, transfer } = worker.posted[0]!;
    expect(message.id).toBe(1);
    expect(message.job.rate).toBe(22050);
    expect(message.job.channels.map((c) => Array.from(c))).toEqual([[1, 2, 3], [4, 5, 6]]);
    expect(message.job.channels[0]).not.toBe(input.getChannelData(0));
    expect(transfer).toEqual(message.job.channels.map((c) => c.buffer));
    worker.reply({ id: 7, channels: [new Float32Array(9)] });
    worker.reply({ id: 1, channels: [Float32Array.of(0.5, 0.25)] });
    const out = (await pending)!;
    expect([out.numberOfChannels, out.length, out.sampleRate]).toEqual([1, 2, 22050]);
    expect(Array.from(out.getChannelData(0))).toEqual([0.5, 0.25]);
    expect(Array.from(input.getChannelData(1))).toEqual([4, 5, 6]);
  });

  it('matches several outstanding requests by id', async () => {
    const { worker, client } = setup();
    const first = client.requestKickBody(stereo());
    const second = client.requestKickBody(stereo());
    expect(worker.posted.map((p) => p.message.id)).toEqual([1, 2]);
    worker.reply({ id: 2, channels: [new Float32Array(2)] });
    worker.reply({ id: 1, channels: [new Float32Array(1)] });
    expect((await first)!.length).toBe(1);
    expect((await second)!.length).toBe(2);
  });

  it.each([
    ['a reply without channels', (w: KickBodyWorker) => w.reply({ id: 1 })],
    ['a worker error', (w: KickBodyWorker) => w.fire('error')],
    ['a reply that cannot be read', (w: KickBodyWorker) => w.fire('messageerror')],
  ])('resolves nothing for %s and removes its listeners', async (_name, answer) => {
    const { worker, client } = setup();
    const baseline = worker.listeners;
    const pending = client.requestKickBody(stereo());
    answer(worker);
    expect(await pending).toBeUndefined();
    expect(worker.listeners).toBe(baseline);
  });

  it('gives up on a hung worker after the timeout', async () => {
    const { worker, client, timers } = setup();
    const pending = client.requestKickBody(stereo());
    expect(timers).toHaveLength(1);
    timers[0]!();
    expect(await pending).toBeUndefined();
    worker.reply({ id: 1, channels: [new Float32Array(1)] });
  });

  it('stops asking a worker that has raised an error, without posting', async () => {
    const { worker, client } = setup();
    worker.fire('error');
    expect(await client.requestKickBody(stereo())).toBeUndefined();
    expect(worker.posted).toHaveLength(0);
  });

  it('resolves nothing when posting throws and after dispose', async () => {
    const { worker, client } = setup();
    worker.postMessage = () => { throw new DOMException('no', 'DataCloneError'); };
    expect(await client.requestKickBody(stereo())).toBeUndefined();
    client.dispose();
    client.dispose();
    expect(await client.requestKickBody(stereo())).toBeUndefined();
  });
});

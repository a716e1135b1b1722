import { describe, expect, it } from 'vitest';
import { FakeWorker } from '../testing/fake-worker';
import { answerBytesRequest, type BytesReply, type BytesRequest } from './off-thread-bytes-messages';
import { createOffThreadBytes } from './off-thread-bytes';

/** A bytes worker that answers as the real one does, its memory moved to the page. */
class BytesWorker extends FakeWorker<BytesRequest, BytesReply> {
  override answer = (request: BytesRequest) => {
    const { reply, transfer } = answerBytesRequest(request);
    return structuredClone(reply, { transfer: transfer as ArrayBuffer[] });
  };
}

const zeroed = (buffer: ArrayBuffer) => new Uint8Array(buffer).every((b) => b === 0);

describe('createOffThreadBytes', () => {
  it('hands over zeroed memory of the size asked for, made by the worker, and leaves no listener behind but its own', async () => {
    const worker = new BytesWorker();
    const bytes = createOffThreadBytes(() => worker);
    const buffers = await Promise.all([bytes.fresh(10_000), bytes.fresh(3)]);
    expect(buffers.map((buffer) => [buffer.byteLength, zeroed(buffer)])).toEqual([
      [10_000, true],
      [3, true],
    ]);
    expect(worker.posted.map(({ message }) => message)).toEqual([
      { id: 1, byteLength: 10_000 },
      { id: 2, byteLength: 3 },
    ]);
    expect(worker.listeners).toBe(1);
  });

  it.each([
    { case: 'no worker can be started', start: undefined },
    {
      case: 'the worker cannot be started',
      start: () => {
        throw new Error('no workers here');
      },
    },
    {
      case: 'the worker answers without memory',
      start: () => Object.assign(new FakeWorker<BytesRequest, BytesReply>(), { answer: (r: BytesRequest) => ({ id: r.id }) }),
    },
    {
      case: 'the worker answers with memory of another size',
      start: () =>
        Object.assign(new FakeWorker<BytesRequest, BytesReply>(), { answer: (r: BytesRequest) => ({ id: r.id, buffer: new ArrayBuffer(1) }) }),
    },
  ])('makes the memory in the page when $case', async ({ start }) => {
    const buffer = await createOffThreadBytes(start).fresh(5000);
    expect([buffer.byteLength, zeroed(buffer)]).toEqual([5000, true]);
  });

  it('makes the memory in the page from the worker\'s first error on, asking it nothing more', async () => {
    const worker = new FakeWorker<BytesRequest, BytesReply>();
    const bytes = createOffThreadBytes(() => worker);
    const pending = bytes.fresh(64);
    worker.fire('error');
    expect((await pending).byteLength).toBe(64);
    expect((await bytes.fresh(32)).byteLength).toBe(32);
    expect(worker.posted).toHaveLength(1);
  });
});

describe('answerBytesRequest', () => {
  it('moves the memory to the page', () => {
    const { reply, transfer } = answerBytesRequest({ id: 4, byteLength: 9000 });
    expect([reply.id, reply.buffer!.byteLength, zeroed(reply.buffer!)]).toEqual([4, 9000, true]);
    expect(transfer).toEqual([reply.buffer]);
  });

  it('answers with its id alone when the memory cannot be had', () => {
    expect(answerBytesRequest({ id: 3, byteLength: -1 })).toEqual({ reply: { id: 3 }, transfer: [] });
  });
});

import { describe, expect, it } from 'vitest';
import { createBridge, type BridgeCall } from './invoke';

function fakeHost() {
  const calls: BridgeCall[] = [];
  const bridge = createBridge({ post: (call) => calls.push(call) }, 'key-1');
  return { calls, bridge };
}

describe('invoke', () => {
  it('sends keyed arguments as JSON with the launch key and a fresh id', () => {
    const { calls, bridge } = fakeHost();
    void bridge.invoke('dsp_begin', { id: 1, rate: 44100 });
    void bridge.invoke('dsp_fade');
    expect(calls).toEqual([
      { k: 'key-1', id: 1, cmd: 'dsp_begin', json: '{"id":1,"rate":44100}' },
      { k: 'key-1', id: 2, cmd: 'dsp_fade', json: '{}' },
    ]);
  });

  it('sends raw bodies as exactly the bytes of the view', () => {
    const { calls, bridge } = fakeHost();
    const whole = new Uint8Array([1, 2, 3, 4, 5]);
    void bridge.invoke('dsp_upload', whole.subarray(1, 4));
    void bridge.invoke('project_chunk', whole.buffer);
    const [view, buffer] = calls as Array<{ body: ArrayBuffer }>;
    expect([...new Uint8Array(view.body)]).toEqual([2, 3, 4]);
    expect(buffer.body).toBe(whole.buffer);
  });

  it.each([
    ['n', '', null, null],
    ['j', '{"a":[1,2]}', null, { a: [1, 2] }],
    ['j', 'null', null, null],
  ] as const)('resolves a %s reply', async (kind, text, bytes, expected) => {
    const { bridge } = fakeHost();
    const reply = bridge.invoke('content_name', { uri: 'x' });
    bridge.deliver(1, kind, text, bytes);
    await expect(reply).resolves.toEqual(expected);
  });

  it('resolves raw replies with an ArrayBuffer of exactly the bytes', async () => {
    const { bridge } = fakeHost();
    const reply = bridge.invoke<ArrayBuffer>('dsp_fade');
    const backing = new Uint8Array([9, 1, 2, 3, 9]);
    bridge.deliver(1, 'b', '', backing.subarray(1, 4));
    const buffer = await reply;
    expect(buffer).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(buffer)]).toEqual([1, 2, 3]);
  });

  it('rejects with the bare error text', async () => {
    const { bridge } = fakeHost();
    const reply = bridge.invoke('DSP_RUN');
    bridge.deliver(1, 'e', 'Command DSP_RUN not found', null);
    await expect(reply).rejects.toBe('Command DSP_RUN not found');
  });

  it('routes replies by id whatever their order', async () => {
    const { bridge } = fakeHost();
    const first = bridge.invoke('a');
    const second = bridge.invoke('b');
    bridge.deliver(2, 'j', '"second"', null);
    bridge.deliver(1, 'j', '"first"', null);
    expect(await Promise.all([first, second])).toEqual(['first', 'second']);
  });

  it('delivers channel messages in order before the reply and forgets the channel after it', async () => {
    const { calls, bridge } = fakeHost();
    const seen: unknown[] = [];
    const progress = bridge.channel<number>((p) => seen.push(p));
    const reply = bridge.invoke('dsp_run', { id: 3, progress }).then(() => seen.push('reply'));
    expect((calls[0] as { json: string }).json).toBe('{"id":3,"progress":"__CHANNEL__:1"}');
    bridge.deliver(progress.id, 'c', '1', null);
    bridge.deliver(progress.id, 'c', '2', null);
    bridge.deliver(1, 'n', '', null);
    await reply;
    bridge.deliver(progress.id, 'c', '3', null);
    expect(seen).toEqual([1, 2, 'reply']);
  });

  it('rejects when the host cannot be reached', async () => {
    const bridge = createBridge(
      {
        post() {
          throw new Error('VEL-KOR host unavailable');
        },
      },
      '',
    );
    await expect(bridge.invoke('dsp_fade')).rejects.toMatch('VEL-KOR host unavailable');
  });
});

import { describe, expect, it } from 'vitest';
import { createBridge, type Bridge, type BridgeCall } from './invoke';

// Names and arguments the command map lacks still reach the host, which answers them with an error.
const unchecked = (bridge: Bridge) => bridge.invoke as unknown as (name: string, args?: object) => Promise<unknown>;

const read = { id: 1, offset: 0, frames: 1 };

function fakeHost() {
  const calls: BridgeCall[] = [];
  const bridge = createBridge({ post: (call) => calls.push(call) }, 'key-1');
  return { calls, bridge };
}

describe('invoke', () => {
  it('sends keyed arguments as JSON with the launch key and a fresh id', () => {
    const { calls, bridge } = fakeHost();
    void bridge.invoke('dsp_begin', { id: 1, rate: 44100, frames: 8, minHz: 35 });
    void bridge.invoke('dsp_fade');
    expect(calls).toEqual([
      { k: 'key-1', id: 1, cmd: 'dsp_begin', json: '{"id":1,"rate":44100,"frames":8,"minHz":35}' },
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
    const reply = bridge.invoke('dsp_fade');
    const backing = new Uint8Array([9, 1, 2, 3, 9]);
    bridge.deliver(1, 'b', '', backing.subarray(1, 4));
    const buffer = await reply;
    expect(buffer).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(buffer)]).toEqual([1, 2, 3]);
  });

  it('names the arrays a raw reply may be copied into and resolves with the same list', async () => {
    const { calls, bridge } = fakeHost();
    const planes = [new Float32Array(8), new Float32Array(8)];
    const into = planes.map((p) => p.subarray(2, 6));
    const reply = bridge.invoke('dsp_read', { id: 1, offset: 0, frames: 2 }, { into });
    into.push(new Float32Array(1)); // the caller's later changes are not what the call named
    expect(calls[0]).toEqual({ k: 'key-1', id: 1, cmd: 'dsp_read', json: '{"id":1,"offset":0,"frames":2}' });
    expect(bridge.destination(1)).toEqual(into.slice(0, 2));
    // What the web extension does on a fitting reply: copy, then say 'i'.
    bridge.destination(1)?.forEach((view, i) => (view as Float32Array).fill(i + 1));
    bridge.deliver(1, 'i', '', null);
    await expect(reply).resolves.toBe(into);
    expect([...planes[1]]).toEqual([0, 0, 2, 2, 2, 2, 0, 0]);
    expect(bridge.destination(1)).toBeUndefined();
  });

  it('resolves a reply that did not fit the named arrays as plain bytes', async () => {
    const { bridge } = fakeHost();
    const into = [new Uint8Array(4)];
    const reply = bridge.invoke('dsp_read', read, { into });
    bridge.deliver(1, 'b', '', new Uint8Array([1, 2, 3]));
    const buffer = await reply;
    expect(buffer).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(buffer as ArrayBuffer)]).toEqual([1, 2, 3]);
    expect([...into[0]]).toEqual([0, 0, 0, 0]);
  });

  it('names no arrays for a call without them and rejects a copied reply it never asked for', async () => {
    const { bridge } = fakeHost();
    const plain = bridge.invoke('dsp_read', read);
    const empty = bridge.invoke('dsp_read', read, { into: [] });
    expect(bridge.destination(1)).toBeUndefined();
    expect(bridge.destination(2)).toBeUndefined();
    bridge.deliver(1, 'i', '', null);
    await expect(plain).rejects.toBe('Reply lost between processes');
    bridge.deliver(2, 'n', '', null);
    await expect(empty).resolves.toBeNull();
  });

  it('rejects with the bare error text', async () => {
    const { bridge } = fakeHost();
    const reply = unchecked(bridge)('DSP_RUN');
    bridge.deliver(1, 'e', 'Command DSP_RUN not found', null);
    await expect(reply).rejects.toBe('Command DSP_RUN not found');
  });

  it('routes replies by id whatever their order', async () => {
    const { bridge } = fakeHost();
    const first = unchecked(bridge)('a');
    const second = unchecked(bridge)('b');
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

  it('has the compiler check every name, argument and reply against the command map', () => {
    // Never called: the expectations are the compiler's.
    const calls = async (bridge: Bridge) => {
      // @ts-expect-error: no such command
      await bridge.invoke('dsp_start', { id: 1 });
      // @ts-expect-error: a missing argument
      await bridge.invoke('dsp_cancel', {});
      // @ts-expect-error: keyed arguments where the command takes a raw body
      await bridge.invoke('project_chunk', { bytes: [1] });
      // @ts-expect-error: a channel of the wrong messages
      await bridge.invoke('dsp_run', { id: 1, progress: bridge.channel<string>() });
      // @ts-expect-error: arrays named for a command whose reply is no raw bytes
      await bridge.invoke('content_name', { uri: 'x' }, { into: [] });
      const rid: number = await bridge.invoke('plugin:fs|open', { path: '/a', options: { read: true } });
      // @ts-expect-error: the reply is a handle id, not a path
      const path: string = await bridge.invoke('plugin:fs|open', { path: '/a', options: { read: true } });
      const into = [new Float32Array(1)];
      const block: ArrayBuffer | Float32Array[] = await bridge.invoke('dsp_read', read, { into });
      return [rid, path, block];
    };
    expect(calls).toBeTypeOf('function');
  });
});

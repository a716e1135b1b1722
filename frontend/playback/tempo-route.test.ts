import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeAudioContext, FakeGain, FakeNode, type FakeParam } from '../testing/fake-audio-graph';
import { TempoRoute, type StretchFactory, type StretchNode } from './tempo-route';

class FakeStretch extends FakeGain {
  readonly calls: [string, unknown][] = [];
  private readonly target = new EventTarget();
  configure = async (options: unknown) => void this.calls.push(['configure', options]);
  latency = async () => {
    this.calls.push(['latency', undefined]);
    return 0.12;
  };
  schedule = async (parameters: unknown) => void this.calls.push(['schedule', parameters]);
  addEventListener(type: string, listener: EventListener) {
    this.target.addEventListener(type, listener);
  }
  fire(type: string) {
    this.target.dispatchEvent(new Event(type));
  }
}

function setup(createStretch?: StretchFactory, readyTimeoutMs?: number) {
  const context = new FakeAudioContext();
  const destination = new FakeNode();
  const made: FakeStretch[] = [];
  const factory: StretchFactory =
    createStretch ??
    (async () => {
      const node = new FakeStretch();
      made.push(node);
      return node as unknown as StretchNode;
    });
  const route = new TempoRoute(context, destination as unknown as AudioNode, {
    createStretch: factory,
    ...(readyTimeoutMs !== undefined ? { readyTimeoutMs } : {}),
  });
  const gain = (node: GainNode) => (node as unknown as FakeGain).gain as FakeParam;
  return { context, destination, route, made, gain };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('TempoRoute', () => {
  it('builds the dry path open and the wet path closed, stereo at the input', () => {
    const { route, destination, gain } = setup();
    const input = route.input as unknown as FakeGain;
    expect([input.channelCount, input.channelCountMode]).toEqual([2, 'explicit']);
    expect([...input.outputs]).toEqual([route.dry]);
    expect([...(route.dry as unknown as FakeGain).outputs]).toEqual([destination]);
    expect([...(route.wet as unknown as FakeGain).outputs]).toEqual([destination]);
    expect([gain(route.dry).value, gain(route.wet).value]).toEqual([1, 0]);
  });

  it('creates one node for two early prepares and sets it up as configured', async () => {
    const { route, made, gain } = setup();
    const [a, b] = await Promise.all([route.prepare(), route.prepare()]);
    expect([a, b]).toEqual([0.12, 0.12]);
    expect(made).toHaveLength(1);
    expect(made[0]!.calls).toEqual([
      ['configure', { blockMs: 96, intervalMs: 24, splitComputation: true }],
      ['latency', undefined],
      ['schedule', { active: true }],
    ]);
    expect((route.input as unknown as FakeGain).outputs.has(made[0])).toBe(true);
    expect([...made[0]!.outputs]).toEqual([route.wet]);
    expect(gain(route.dry).value).toBe(0);
    expect(route.stretch).toBe(made[0]);
  });

  it('fails with "AudioWorklet unavailable" without worklets, once for good', async () => {
    const { context, route, gain } = setup();
    context.audioWorklet = undefined;
    await expect(route.prepare()).rejects.toThrow('AudioWorklet unavailable');
    context.audioWorklet = {};
    await expect(route.prepare()).rejects.toThrow('AudioWorklet unavailable');
    expect(gain(route.dry).value).toBe(1);
  });

  it('tries a failed creation again at the next request, keeping the dry path meanwhile', async () => {
    const made: FakeStretch[] = [];
    const factory = vi.fn(async () => {
      if (factory.mock.calls.length === 1) throw new Error('no module');
      const node = new FakeStretch();
      made.push(node);
      return node as unknown as StretchNode;
    });
    const { route, gain } = setup(factory);
    await expect(route.prepare()).rejects.toThrow('no module');
    expect(gain(route.dry).value).toBe(1);
    route.pitch(0.5, 1);
    expect(route.stretch).toBeUndefined();
    // A run does not try again; a tempo request does.
    await expect(route.ready()).rejects.toThrow('no module');
    expect(factory).toHaveBeenCalledTimes(1);
    await expect(route.prepare()).resolves.toBe(0.12);
    expect(factory).toHaveBeenCalledTimes(2);
    expect(route.stretch).toBe(made[0]);
    expect(gain(route.dry).value).toBe(0);
  });

  it('waits for a slow node at most the ready timeout per request, and uses it once it is ready', async () => {
    const node = new FakeStretch();
    const factory = vi.fn(() => new Promise<StretchNode>((resolve) => setTimeout(() => resolve(node as unknown as StretchNode), 6000)));
    const { route, gain } = setup(factory, 4000);
    const ready = vi.fn();
    route.onReady = ready;
    // The start-up request gives up after 4 s; the creation goes on.
    const first = route.ready();
    const outcome = expect(first).rejects.toThrow('did not start');
    await vi.advanceTimersByTimeAsync(4000);
    await outcome;
    // A run after that does not wait again; a tempo request waits for the creation under way.
    await expect(route.ready()).rejects.toThrow('did not start');
    await vi.advanceTimersByTimeAsync(500);
    const request = route.prepare();
    await vi.advanceTimersByTimeAsync(1500);
    await expect(request).resolves.toBe(0.12);
    expect(factory).toHaveBeenCalledTimes(1);
    expect(ready).toHaveBeenCalledTimes(1);
    expect(route.stretch).toBe(node);
    expect(gain(route.dry).value).toBe(0);
    await expect(route.ready()).resolves.toBe(0.12);
    await expect(route.prepare()).resolves.toBe(0.12);
  });

  it('goes back to the dry path for good when the processor fails', async () => {
    const { route, made, gain } = setup();
    const failures: unknown[] = [];
    route.onFailure = (error) => failures.push(error);
    await route.prepare();
    made[0]!.fire('processorerror');
    expect(failures).toHaveLength(1);
    expect(route.stretch).toBeUndefined();
    expect(gain(route.dry).value).toBe(1);
    expect(gain(route.wet).value).toBe(0);
    expect((route.input as unknown as FakeGain).outputs.has(made[0])).toBe(false);
    await expect(route.prepare()).rejects.toThrow('failed');
  });

  it.each([
    [0.5, 12],
    [1.25, -3.863],
    [1, 0],
  ])('shifts by the opposite of rate %s: %s semitones from the given output time', async (rate, semitones) => {
    const { route, made } = setup();
    await route.prepare();
    route.pitch(rate, 3.5);
    const [kind, parameters] = made[0]!.calls.at(-1)! as [string, { active: boolean; semitones: number; output: number }];
    expect(kind).toBe('schedule');
    expect(parameters.active).toBe(true);
    expect(parameters.semitones).toBeCloseTo(semitones, 3);
    expect(parameters.output).toBe(3.5);
  });

  it('keeps the wet path near 0 after silence until it opens, then rises with a 2 ms time constant', async () => {
    const { context, route, gain } = setup();
    await route.prepare();
    route.open(context.currentTime);
    vi.advanceTimersByTime(1000);
    const now = context.currentTime;
    route.silence();
    route.open(now + 0.5);
    const wet = gain(route.wet);
    expect(wet.valueAt(now + 0.02)).toBeLessThan(1e-4);
    expect(wet.valueAt(now + 0.499)).toBeLessThan(1e-4);
    expect(wet.valueAt(now + 0.502)).toBeCloseTo(1 - Math.exp(-1), 3);
    expect(wet.valueAt(now + 0.52)).toBeGreaterThan(0.9999);
  });
});

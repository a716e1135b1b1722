import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeAudioContext, FakeGain, FakeSource, constantBuffer, type FakeParam, type ParamEvent } from '../testing/fake-audio-graph';
import { defaultMixer, type MixerState } from '../model/mixer-state';
import { fadeInCurve, fadeOutCurve, setFadeCurve } from './playback-fade';
import { emptyPlayerSources, type PlayerSources, type StemVariants } from './stem-variants';
import { mixLevels, restDelayMs, StudioPlayer, type BlockBuilder } from './studio-player';
import type { StretchFactory, StretchNode } from './tempo-route';

const raisedCosine = Float32Array.from({ length: 33 }, (_, i) => (1 - Math.cos((i * Math.PI) / 32)) / 2);
const eventNames = ['play', 'pause', 'ended', 'error', 'seeked'] as const;

interface FakeStretch extends StretchNode {
  dispatchEvent(event: Event): boolean;
  scheduled: { active?: boolean; semitones?: number; output?: number }[];
}

function fakeStretchNode(latency = 0.12): FakeStretch {
  const scheduled: FakeStretch['scheduled'] = [];
  const node = Object.assign(new FakeGain(), new EventTarget(), {
    scheduled,
    configure: async () => undefined,
    latency: async () => latency,
    schedule: async (parameters: FakeStretch['scheduled'][number]) => {
      scheduled.push(parameters);
    },
  });
  // EventTarget's methods live on its prototype; give the node a working listener list.
  const target = new EventTarget();
  node.addEventListener = target.addEventListener.bind(target);
  node.dispatchEvent = target.dispatchEvent.bind(target);
  return node as unknown as FakeStretch;
}

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

/** Every block: the full song and the bass, each a constant of its own, exactly the block long. */
const constantBlocks: BlockBuilder = async (_sources, start, end) => ({
  full: constantBuffer(end - start, 48000, 0.25),
  bass: constantBuffer(end - start, 48000, 0.5),
});

interface Setup {
  length?: number;
  buildBlock?: BlockBuilder;
  createStretch?: StretchFactory;
  sources?: PlayerSources;
  strict?: boolean;
  warmOutput?: boolean;
  context?: FakeAudioContext;
}

function setup(options: Setup = {}) {
  const context = options.context ?? new FakeAudioContext();
  context.strictParams = options.strict ?? false;
  const reads: number[] = [];
  const build = options.buildBlock ?? constantBlocks;
  const stretch = fakeStretchNode();
  const player = new StudioPlayer({
    context: context as unknown as AudioContext,
    buildBlock: (sources, start, end) => {
      reads.push(start);
      return build(sources, start, end);
    },
    createStretch: options.createStretch ?? (async () => stretch),
    warmOutput: options.warmOutput ?? false,
    wallClock: () => Date.now(),
  });
  const events: string[] = [];
  for (const name of eventNames) player.addEventListener(name, () => events.push(name));
  player.load(options.sources ?? emptyPlayerSources(), undefined, options.length ?? 12);
  return { context, player, events, reads, stretch };
}

/** Moves audio time and timers together, in steps of `stepMs`, ending the sources that fall silent. */
async function advance(context: FakeAudioContext, seconds: number, stepMs = 5): Promise<void> {
  const steps = Math.round((seconds * 1000) / stepMs);
  for (let i = 0; i < steps; i++) {
    await vi.advanceTimersByTimeAsync(stepMs);
    context.endSources();
  }
}

/** Lets pending promise continuations run without moving time. */
async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await vi.advanceTimersByTimeAsync(0);
}

function started(context: FakeAudioContext): FakeSource[] {
  return context.sources.filter((s) => s.started).sort((a, b) => a.started!.when - b.started!.when);
}

/**
 * The envelope gain after a source's cut, or nothing when the cut feeds its channel directly. The
 * player hands an ended voice's gains to later voices, so this tells a voice's own envelope only
 * until its gains are reused; `asStarted` keeps what each voice started with.
 */
function envelopeOf(player: StudioPlayer, source: FakeSource): FakeGain | undefined {
  const cut = source.connections[0] as FakeGain;
  const next = cut.connections.at(-1);
  return [...player.channels.values()].includes(next as GainNode) ? undefined : (next as FakeGain);
}

function curves(param: FakeParam) {
  return param.planned.filter((e) => e.kind === 'curve');
}

interface StartedVoice {
  envelope?: FakeGain;
  /** The fades planned on the envelope when the voice started. */
  curves: ParamEvent[];
}

/** Each source's envelope and its planned fades as the source starts. */
function asStarted(player: StudioPlayer): Map<FakeSource, StartedVoice> {
  const voices = new Map<FakeSource, StartedVoice>();
  const start = FakeSource.prototype.start;
  vi.spyOn(FakeSource.prototype, 'start').mockImplementation(function (this: FakeSource, ...args) {
    start.apply(this, args);
    const envelope = envelopeOf(player, this);
    voices.set(this, envelope ? { envelope, curves: curves(envelope.gain) } : { curves: [] });
  });
  return voices;
}

beforeEach(() => {
  vi.useFakeTimers();
  setFadeCurve(raisedCosine);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('slices', () => {
  it.each([1, 0.8])('join sample-exactly across blocks and fade only at loop seams (rate %s)', async (rate) => {
    const { context, player, stretch } = setup();
    const voices = asStarted(player);
    await player.setTempo(rate);
    player.setLoop({ start: 2, end: 10 });
    await player.play();
    await advance(context, (8 + 4) / rate);
    const bass = started(context).filter((s) => (s.buffer!.getChannelData(0)[0] ?? 0) === 0.5);
    const spans = [[2, 4], [4, 8], [8, 10], [2, 4], [4, 8]];
    expect(bass.length).toBeGreaterThanOrEqual(spans.length);
    const first = bass[0]!.started!.when;
    let when = first;
    bass.slice(0, spans.length).forEach((source, i) => {
      const [from, to] = spans[i]!;
      expect(source.started!.when).toBeCloseTo(when, 9);
      expect(source.started!.offset).toBeCloseTo(from! % 4, 9);
      expect(source.started!.duration).toBeCloseTo(to! - from!, 9);
      expect(source.playbackRate.value).toBe(rate);
      const { envelope, curves: planned } = voices.get(source)!;
      const fadeIn = from === 2;
      const fadeOut = to === 10;
      expect(envelope !== undefined).toBe(fadeIn || fadeOut);
      if (envelope) {
        expect(planned.map((c) => c.curve)).toEqual([...(fadeIn ? [fadeInCurve] : []), ...(fadeOut ? [fadeOutCurve] : [])]);
        for (const c of planned) expect(c.duration).toBeCloseTo(0.006, 12);
        if (fadeOut) expect(planned.at(-1)!.time + 0.006).toBeCloseTo(when + (to! - from!) / rate, 9);
      }
      // The next slice starts where this one ends: the previous `until`.
      when += (to! - from!) / rate;
    });
    // The wet path opens when the first slice's audio leaves the stretch node.
    expect(stretch.scheduled.at(-1)).toMatchObject({ semitones: -12 * Math.log2(rate) });
  });

  it('queues a 1 s loop 1 s ahead and fades each pass in and out over 6 ms', async () => {
    const { context, player } = setup();
    const voices = asStarted(player);
    player.setLoop({ start: 4.5, end: 5.5 });
    await player.play();
    await advance(context, 5, 1);
    const bass = started(context).filter((s) => s.buffer!.getChannelData(0)[0] === 0.5);
    expect(bass.length).toBeGreaterThanOrEqual(5);
    for (const source of bass.slice(1)) {
      const lead = source.started!.when - source.madeAt;
      expect(lead).toBeGreaterThan(0.99);
      expect(lead).toBeLessThanOrEqual(1.0);
      const planned = voices.get(source)!.curves;
      expect(planned.map((c) => c.curve)).toEqual([fadeInCurve, fadeOutCurve]);
      expect(planned[1]!.time).toBeCloseTo(source.started!.when + 1 - 0.006, 9);
    }
  });

  it('queues a 0.1 s loop 0.3 s ahead and takes the queued passes back at a loop change', async () => {
    const { context, player } = setup();
    player.setLoop({ start: 5, end: 5.1 });
    await player.play();
    await advance(context, 1, 1);
    const bass = () => started(context).filter((s) => s.buffer!.getChannelData(0)[0] === 0.5);
    for (const source of bass().slice(4)) expect(source.started!.when - source.madeAt).toBeCloseTo(0.3, 2);
    const now = context.currentTime;
    const queued = bass().filter((s) => s.started!.when > now);
    expect(queued.length).toBeGreaterThanOrEqual(2);
    player.setLoop({ start: 5, end: 5.2 });
    for (const source of queued) expect(source.stoppedAt).toBe(0);
    await advance(context, 1, 1);
    const later = bass().filter((s) => s.started!.when > now + 0.5);
    expect(later.length).toBeGreaterThan(2);
    for (const source of later) expect(source.started!.duration).toBeCloseTo(0.2, 9);
  });

  it('fades a bass buffer shorter than its slice out at the buffer end', async () => {
    const { context, player } = setup({
      buildBlock: async (_s, start, end) => ({ full: constantBuffer(end - start), bass: constantBuffer(2) }),
    });
    player.currentTime = 5;
    await player.play();
    await advance(context, 0.1);
    const short = started(context).find((s) => s.buffer!.duration === 2)!;
    const tail = curves(envelopeOf(player, short)!.gain).at(-1)!;
    expect(tail.curve).toBe(fadeOutCurve);
    expect(tail.time + tail.duration!).toBeCloseTo(short.started!.when + 1, 9);
  });

  it('starts a slice that is late with a fade-in and counts it', async () => {
    const gate = deferred<void>();
    const { context, player } = setup({
      buildBlock: async (s, start, end) => {
        if (start === 4) await gate.promise;
        return constantBlocks(s, start, end);
      },
    });
    await player.play();
    await advance(context, 4.1);
    gate.resolve();
    await advance(context, 0.01);
    const late = started(context).filter((s) => s.buffer!.getChannelData(0)[0] === 0.5)[1]!;
    expect(late.started!.offset).toBeGreaterThan(0.05);
    expect(curves(envelopeOf(player, late)!.gain)[0]!.curve).toBe(fadeInCurve);
    expect(player.lateSlices).toBe(1);
  });
});

describe('plans', () => {
  it('starts no stale source when a seek comes in during a pending read', async () => {
    const reads = new Map<number, Deferred<StemVariants>>();
    const buildBlock: BlockBuilder = (_s, start) => {
      const d = deferred<StemVariants>();
      reads.set(start, d);
      return d.promise;
    };
    const { context, player, events } = setup({ buildBlock });
    await player.play();
    await settle();
    expect([...reads.keys()]).toEqual([0]);
    player.currentTime = 6;
    const stale = constantBuffer(4);
    reads.get(0)!.resolve({ bass: stale });
    await settle();
    expect(context.sources).toHaveLength(0);
    expect(player.seeking).toBe(true);
    expect(player.currentTime).toBe(6);
    reads.get(4)!.resolve({ bass: constantBuffer(4) });
    await advance(context, 0.05);
    const played = started(context);
    expect(played.length).toBeGreaterThan(0);
    expect(played.every((s) => s.buffer !== stale)).toBe(true);
    expect(played[0]!.started!.offset).toBeCloseTo(2, 9);
    expect(player.seeking).toBe(false);
    expect(events).toEqual(['play', 'seeked']);
  });

  it('applies only the last of two tempo calls made while the stretch node is prepared', async () => {
    const creation = deferred<StretchNode>();
    const node = fakeStretchNode();
    const { context, player } = setup({ createStretch: () => creation.promise });
    const first = player.setTempo(0.8);
    const second = player.setTempo(0.5);
    creation.resolve(node);
    await Promise.all([first, second]);
    expect(player.tempo).toBe(0.5);
    await player.play();
    await advance(context, 0.1);
    expect(started(context).every((s) => s.playbackRate.value === 0.5)).toBe(true);
    expect(node.scheduled.filter((p) => p.semitones !== undefined).map((p) => p.semitones)).toEqual([12]);
  });

  it('lets a call back to the current rate cancel a pending one', async () => {
    const creation = deferred<StretchNode>();
    const { player } = setup({ createStretch: () => creation.promise });
    const pending = player.setTempo(0.8);
    await player.setTempo(1);
    creation.resolve(fakeStretchNode());
    await pending;
    expect(player.tempo).toBe(1);
  });

  it('retimes the running voices and the clock at a tempo change while playing', async () => {
    const { context, player, stretch } = setup();
    await player.play();
    await advance(context, 1);
    const before = player.currentTime;
    await player.setTempo(0.5);
    const change = context.currentTime + 0.028;
    expect(stretch.scheduled.at(-1)).toMatchObject({ semitones: 12 });
    expect(stretch.scheduled.at(-1)!.output).toBeCloseTo(change + 0.12, 9);
    const voice = started(context)[0]!;
    expect(voice.playbackRate.events.at(-1)).toMatchObject({ kind: 'set', value: 0.5 });
    await advance(context, 1);
    // The change is heard 0.12 s after it is made: one second on, 0.148 s went at rate 1, the rest at half speed.
    expect(player.currentTime).toBeCloseTo(before + 0.148 + (1 - 0.148) * 0.5, 2);
  });

  it.each([
    ['playing', true],
    ['paused', false],
  ])('loads new sources at a position %s with one read of its block, then "seeked"', async (_, playing) => {
    const { context, player, events, reads } = setup({ length: 20 });
    if (playing) {
      await player.play();
      await advance(context, 0.5);
    }
    reads.length = 0;
    events.length = 0;
    player.load(emptyPlayerSources(), undefined, 20, 9.5);
    expect(events).toEqual(['seeked']);
    expect(player.currentTime).toBe(9.5);
    await advance(context, 0.5);
    // Block 2 (8 to 12 s) holds the new position: read once, with the new sources.
    expect(reads.filter((start) => start === 8)).toHaveLength(1);
    if (playing) expect(started(context).at(-1)!.started!.offset).toBeCloseTo(1.5, 9);
  });

  it('tells the position heard a lookback ago, past the node and the output latencies', async () => {
    const { context, player } = setup();
    player.currentTime = 3;
    expect(player.seeking).toBe(false);
    await player.play();
    expect(player.seeking).toBe(true);
    expect(player.currentTime).toBe(3);
    await advance(context, 1);
    const now = context.currentTime;
    const start = started(context)[0]!.started!.when;
    // latency 0.12 s; base 0.005 s and output 0.02 s count only with a lookback.
    expect(player.timeAt(0)).toBeCloseTo(3 + now - 0.12 - start, 9);
    expect(player.timeAt(0.25)).toBeCloseTo(3 + now - 0.12 - 0.025 - 0.25 - start, 9);
    expect(player.timeAt(5)).toBe(3);
  });

  it('refuses a rate without the stretch node and keeps playing at rate 1', async () => {
    const { context, player } = setup({ createStretch: async () => Promise.reject(new Error('no worklet')) });
    await expect(player.setTempo(0.75)).rejects.toThrow('no worklet');
    expect(player.tempo).toBe(1);
    await player.play();
    await advance(context, 0.05);
    expect(started(context).length).toBeGreaterThan(0);
    await expect(player.setTempo(0.75)).rejects.toThrow('no worklet');
  });

  it('plays on the dry path while the stretch node is slow, and takes it into use at a later tempo request', async () => {
    const creation = deferred<StretchNode>();
    const node = fakeStretchNode();
    const { context, player } = setup({ createStretch: () => creation.promise });
    await player.play();
    // The first run waits 4 s for the node, then starts without it.
    await advance(context, 4.1);
    expect(started(context).length).toBeGreaterThan(0);
    expect(player.tempoRoute.stretch).toBeUndefined();
    const request = player.setTempo(0.8);
    await advance(context, 1);
    creation.resolve(node);
    await request;
    expect(player.tempo).toBe(0.8);
    const heard = player.currentTime;
    await advance(context, 0.2);
    // The run starts again through the node, at the new rate and from what was heard.
    const fresh = started(context).at(-1)!;
    expect(fresh.playbackRate.value).toBe(0.8);
    expect(fresh.started!.when).toBeGreaterThan(context.currentTime - 0.2);
    expect(fresh.started!.offset).toBeCloseTo(heard, 1);
    expect(node.scheduled.at(-1)!.semitones).toBeCloseTo(-12 * Math.log2(0.8), 9);
    expect(player.tempoRoute.dry.gain.value).toBe(0);
    expect((player.tempoRoute.wet as unknown as FakeGain).gain.valueAt(context.currentTime)).toBeGreaterThan(0.99);
  });

  it('keeps a loop jump whose block is still read when the tempo changes, and lands it at the new rate', async () => {
    const jump = deferred<StemVariants>();
    const target = constantBuffer(4, 48000, 0.75);
    const buildBlock: BlockBuilder = (sources, start, end) => (start === 8 ? jump.promise : constantBlocks(sources, start, end));
    const { context, player, events } = setup({ buildBlock });
    await player.play();
    await advance(context, 1);
    player.setLoop({ start: 8.5, end: 10 });
    await settle();
    await player.setTempo(0.5);
    jump.resolve({ bass: target });
    await advance(context, 0.05);
    const landed = started(context).find((s) => s.buffer === target);
    expect(landed?.started!.offset).toBeCloseTo(0.5, 9);
    expect(landed!.playbackRate.value).toBe(0.5);
    await advance(context, 1);
    expect(player.currentTime).toBeGreaterThanOrEqual(8.5);
    expect(player.currentTime).toBeLessThan(10);
    expect(events).toEqual(['play']);
  });

  it('takes a tempo change while paused at the next play', async () => {
    const { context, player } = setup();
    await player.setTempo(0.5);
    expect(context.sources).toHaveLength(0);
    await player.play();
    await advance(context, 0.05);
    expect(started(context)[0]!.playbackRate.value).toBe(0.5);
  });
});

describe('ends, failures and the context', () => {
  it('fires "ended" and no "play" when played at the end of the track', async () => {
    const { player, events } = setup();
    player.currentTime = 12;
    await player.play();
    await settle();
    expect(events).toEqual(['seeked', 'ended']);
    expect(player.paused).toBe(true);
    expect(player.ended).toBe(true);
  });

  it('ends the run when the last audio has left the stretch node', async () => {
    const { context, player, events } = setup({ length: 5 });
    player.currentTime = 4.5;
    await player.play();
    await advance(context, 0.5);
    expect(events).toEqual(['seeked', 'play']);
    await advance(context, 0.2);
    expect(events).toEqual(['seeked', 'play', 'ended']);
    expect(player.currentTime).toBe(5);
  });

  it('drops a block that cannot be read, pauses with "error" and reads it again on the next play', async () => {
    let fail = true;
    const { context, player, events, reads } = setup({
      buildBlock: async (s, start, end) => {
        if (start === 4 && fail) throw new Error('unreadable');
        return constantBlocks(s, start, end);
      },
    });
    player.currentTime = 3;
    await player.play();
    await advance(context, 1.2);
    expect(events).toEqual(['seeked', 'play', 'pause', 'error']);
    expect(player.paused).toBe(true);
    fail = false;
    const readsBefore = reads.filter((r) => r === 4).length;
    player.currentTime = 5;
    await player.play();
    await advance(context, 0.05);
    expect(reads.filter((r) => r === 4).length).toBe(readsBefore + 1);
    expect(player.paused).toBe(false);
  });

  it('pauses when the system suspends the audio context', async () => {
    const { context, player, events } = setup();
    await player.play();
    await advance(context, 0.5);
    context.setState('suspended');
    expect(events).toEqual(['play', 'pause']);
    expect(player.paused).toBe(true);
  });

  it('rejects play and stays paused when the context cannot resume', async () => {
    const { context, player, events } = setup();
    context.refuseResume = true;
    await expect(player.play()).rejects.toThrow();
    expect(player.paused).toBe(true);
    expect(events).toEqual(['pause']);
  });

  it('suspends the context a while after a pause, and a play resumes it', async () => {
    const { context, player } = setup();
    await player.play();
    await advance(context, 1);
    player.pause();
    await advance(context, restDelayMs / 1000 - 0.1);
    expect(context.state).toBe('running');
    await advance(context, 0.2);
    expect(context.state).toBe('suspended');
    const before = started(context).length;
    await player.play();
    await advance(context, 0.05);
    expect(context.state).toBe('running');
    expect(player.paused).toBe(false);
    expect(started(context).length).toBeGreaterThan(before);
    // Playing on for longer than the delay leaves the context running.
    await advance(context, 2 * (restDelayMs / 1000));
    expect(context.state).toBe('running');
  });

  it.each([
    ['a play begun within the delay', async (player: StudioPlayer): Promise<void> => player.play()],
    ['a seek within the delay', async (player: StudioPlayer): Promise<void> => void (player.currentTime = 3)],
  ] as const)('counts the delay again after %s', async (_name, act) => {
    const { context, player } = setup();
    await player.play();
    player.pause();
    await advance(context, restDelayMs / 1000 - 0.2);
    await act(player);
    if (!player.paused) player.pause();
    await advance(context, restDelayMs / 1000 - 0.1);
    expect(context.state).toBe('running');
    await advance(context, 0.2);
    expect(context.state).toBe('suspended');
  });

  it('keeps the context running while a tempo change waits for the stretch node', async () => {
    const node = deferred<StretchNode>();
    const { context, player } = setup({ createStretch: () => node.promise });
    await context.resume();
    const tempo = player.setTempo(0.8);
    await advance(context, 2 * (restDelayMs / 1000));
    expect(context.state).toBe('running');
    node.resolve(fakeStretchNode());
    await tempo;
    expect(player.tempo).toBe(0.8);
    await advance(context, restDelayMs / 1000 + 0.1);
    expect(context.state).toBe('suspended');
  });

  it('plays on through the dry path at rate 1 when the stretch processor fails', async () => {
    const { context, player, stretch } = setup();
    await player.setTempo(0.75);
    await player.play();
    await advance(context, 1);
    stretch.dispatchEvent(new Event('processorerror'));
    await advance(context, 0.1);
    expect(player.tempo).toBe(1);
    expect(player.tempoRoute!.dry.gain.value).toBe(1);
    const newest = started(context).at(-1)!;
    expect(newest.playbackRate.value).toBe(1);
    expect(newest.started!.when).toBeGreaterThan(context.currentTime - 0.1);
    await expect(player.setTempo(0.75)).rejects.toThrow();
  });
});

describe('loops', () => {
  it('hold no more voices, slices, clock points or blocks after a hundred passes than after a few', async () => {
    const { context, player, reads } = setup();
    player.setLoop({ start: 3.5, end: 4.5 });
    await player.play();
    const held = () => {
      const inside = player as unknown as { active: Map<unknown, unknown>; slices: unknown[]; clock: unknown[]; buffers: Map<number, unknown> };
      const playing = context.sources.filter((s) => s.started && !s.ended).length;
      return [inside.active.size, inside.slices.length, inside.clock.length, inside.buffers.size, playing, reads.length];
    };
    await advance(context, 5, 10);
    const early = held();
    await advance(context, 100, 10);
    const late = held();
    expect(started(context).length).toBeGreaterThan(200);
    // Two variants a slice, at most three slices (the loop crosses a block edge) queued or sounding;
    // nothing is read again.
    expect(late).toEqual(early);
    expect(late[0]).toBeLessThanOrEqual(6);
  });

  const cases: [string, { start: number; end: number } | undefined][] = [
    ['removed', undefined],
    ['widened', { start: 1, end: 3 }],
    ['moved over the position', { start: 0.5, end: 2.5 }],
  ];
  it.each(cases)('keep the clock at the heard position after wraps when the loop is %s', async (_name, next) => {
    const { context, player, events } = setup();
    player.setLoop({ start: 1, end: 2 });
    await player.play();
    await advance(context, 5.5);
    const heard = player.currentTime;
    expect(heard).toBeGreaterThanOrEqual(1);
    expect(heard).toBeLessThan(2);
    player.setLoop(next);
    expect(player.currentTime).toBeCloseTo(heard, 6);
    expect(player.ended).toBe(false);
    await advance(context, 0.3);
    const expected = next && heard + 0.3 >= next.end ? next.start + heard + 0.3 - next.end : heard + 0.3;
    expect(player.currentTime).toBeCloseTo(expected, 2);
    expect(player.ended).toBe(false);
    expect(events).toEqual(['play']);
  });

  it('does nothing when the same loop is set again', async () => {
    const { context, player } = setup();
    player.setLoop({ start: 1, end: 3 });
    await player.play();
    await advance(context, 0.5);
    const count = context.sources.length;
    player.setLoop({ start: 1, end: 3 });
    await advance(context, 0.01);
    expect(context.sources.length).toBe(count);
    expect(started(context).every((s) => s.stoppedAt === undefined)).toBe(true);
  });

  it('cuts the current voices at a nearer loop end with a fade and goes on at the loop start', async () => {
    const { context, player } = setup();
    player.setLoop({ start: 0, end: 3 });
    await player.play();
    await advance(context, 1);
    const [voice] = started(context);
    const when = voice!.started!.when;
    player.setLoop({ start: 0, end: 2 });
    const cutTime = when + 2;
    expect(voice!.stoppedAt).toBeCloseTo(cutTime, 9);
    const cut = voice!.connections[0] as FakeGain;
    const fade = curves(cut.gain).at(-1)!;
    expect(fade.curve).toBe(fadeOutCurve);
    expect(fade.time + fade.duration!).toBeCloseTo(cutTime, 9);
    await advance(context, 1.1);
    const next = started(context).find((s) => s.started!.when > when + 0.5)!;
    expect(next.started!.when).toBeCloseTo(cutTime, 9);
    expect(next.started!.offset).toBe(0);
  });

  it('seeks to the loop start when the new loop end is less than 4 ms away', async () => {
    const { context, player, events } = setup();
    player.setLoop({ start: 0, end: 3 });
    await player.play();
    await advance(context, 2.11);
    const heard = player.currentTime;
    player.setLoop({ start: 0, end: heard + 0.12 - 0.015 + 0.002 });
    await advance(context, 0.05);
    const fresh = started(context).at(-1)!;
    expect(fresh.started!.offset).toBe(0);
    expect(fresh.started!.when).toBeGreaterThan(context.currentTime - 0.05);
    expect(events).toEqual(['play']);
  });

  it('crossfades to a seek target given with the loop, without "seeked"', async () => {
    const { context, player, events } = setup();
    await player.play();
    await advance(context, 1);
    const [old] = started(context);
    player.setLoop({ start: 6, end: 9 }, 7);
    await settle();
    const now = context.currentTime;
    const fresh = started(context).find((s) => s.started!.when > now)!;
    expect(fresh.started!.when).toBeCloseTo(now + 0.012, 6);
    expect(fresh.started!.offset).toBeCloseTo(3, 9);
    expect(old!.stoppedAt).toBeCloseTo(now + 0.012 + 0.006, 6);
    expect(events).toEqual(['play']);
  });

  it('takes back the fade-out at the old loop end when the loop is removed', async () => {
    const { context, player } = setup();
    player.setLoop({ start: 0, end: 3 });
    await player.play();
    await advance(context, 1);
    const [voice] = started(context);
    const envelope = envelopeOf(player, voice!)!;
    expect(curves(envelope.gain)).toHaveLength(2);
    player.setLoop(undefined);
    expect(curves(envelope.gain).map((c) => c.curve)).toEqual([fadeInCurve]);
    await advance(context, 2.1);
    const next = started(context).find((s) => s.started!.when > voice!.started!.when)!;
    expect(next.started!.offset).toBeCloseTo(3, 9);
  });

  it('survives engines that refuse automation inside a running curve', async () => {
    const { context, player } = setup({ strict: true });
    player.setLoop({ start: 1, end: 1.1 });
    await player.setTempo(0.5);
    await player.play();
    await advance(context, 0.5, 1);
    // Right after a seam, inside the new pass's fade-in.
    const seam = started(context).at(-1)!.started!.when;
    await advance(context, Math.max(0, seam - context.currentTime) + 0.002, 1);
    await player.setTempo(1.25);
    player.setLoop({ start: 1, end: 1.3 });
    const count = started(context).length;
    await advance(context, 1, 1);
    expect(started(context).length).toBeGreaterThan(count + 2);
    expect(player.paused).toBe(false);
  });
});

describe('gains of ended voices', () => {
  it('start each later voice with its cut at 1 and its envelope at its own fades', async () => {
    const { context, player } = setup();
    // Each voice's gain values as it starts, before anything later can change them.
    const heard: { cut: FakeGain; mid: number; cutAtMid: number; envelopeAtMid?: number; envelopeAtStart?: number; fadesIn: boolean }[] = [];
    const start = FakeSource.prototype.start;
    vi.spyOn(FakeSource.prototype, 'start').mockImplementation(function (this: FakeSource, ...args) {
      start.apply(this, args);
      const [when = 0, , duration = 0] = args;
      const mid = when + duration / player.tempo / 2;
      const envelope = envelopeOf(player, this);
      const cut = this.connections[0] as FakeGain;
      heard.push({
        cut,
        mid,
        cutAtMid: cut.gain.valueAt(mid),
        fadesIn: envelope !== undefined && curves(envelope.gain).some((c) => c.curve === fadeInCurve),
        ...(envelope ? { envelopeAtMid: envelope.gain.valueAt(mid), envelopeAtStart: envelope.gain.valueAt(when) } : {}),
      });
    });
    player.setLoop({ start: 1, end: 2.5 });
    await player.play();
    // Loop passes, seeks that retire voices mid-fade, a tempo change and a loop moved: every kind
    // of plan an ended voice can leave on its gains.
    await advance(context, 4);
    player.currentTime = 1.7;
    await advance(context, 1.3);
    await player.setTempo(0.8);
    await advance(context, 2);
    player.setLoop({ start: 5, end: 7 });
    await advance(context, 3);
    player.currentTime = 6.2;
    await advance(context, 3);
    expect(new Set(heard.map((h) => h.cut)).size).toBeLessThan(heard.length / 2);
    for (const h of heard) {
      expect(h.cutAtMid).toBe(1);
      if (h.envelopeAtMid !== undefined) expect(h.envelopeAtMid).toBeCloseTo(1, 9);
      if (h.fadesIn) expect(h.envelopeAtStart).toBe(0);
    }
  });

  it.each([
    ['a tempo change', async (player: StudioPlayer) => player.setTempo(0.8)],
    ['a nearer loop end', async (player: StudioPlayer) => player.setLoop({ start: 0, end: 6 })],
  ] as const)('are not faded or cut for the voice that gave them back at %s', async (_name, change) => {
    const { context, player } = setup();
    player.setLoop({ start: 0, end: 7 });
    await player.play();
    await advance(context, 4.5);
    // The bass of [4, 7), which fades out at the loop end, ends early as the engine reports it.
    const bass = started(context).find((s) => s.started!.offset === 0 && s.started!.when > 4 && s.buffer!.getChannelData(0)[0] === 0.5)!;
    const cut = bass.connections[0] as FakeGain;
    const envelope = envelopeOf(player, bass)!;
    expect(curves(envelope.gain).map((c) => c.curve)).toEqual([fadeOutCurve]);
    bass.ended = true;
    bass.onended!();
    // The pass after it, queued 2 s ahead, takes them.
    await advance(context, 1);
    expect(cut.outputs.size).toBe(1);
    expect(envelope.outputs.size).toBe(1);
    await change(player);
    await settle();
    // The only fade they hold is the new voice's fade-in at the loop start.
    expect(curves(cut.gain)).toEqual([]);
    expect(curves(envelope.gain).map((c) => c.curve)).toEqual([fadeInCurve]);
  });
});

describe('mix levels', () => {
  const patternKick = { hits: [], levelDb: -20, calibration: 1, pattern: { hits: [], averaged: new Float32Array(136), sampleRate: 1000 } };
  const clip = { read: async () => constantBuffer(1) };
  const base: MixerState = { ...defaultMixer(), kickMuted: true };
  const cases: [string, MixerState, boolean, Partial<PlayerSources>, Record<string, number>][] = [
    ['kick muted, backing from the full song', base, false, { full: { clip } },
      { full: 1, fullKick: -1, reduced: 0, reducedKick: 0, kickBody: 0, bass: 1, bassKick: 0 }],
    ['kick muted, low-shelved backing only', { ...base, backingReduced: true }, false, { full: { clip } },
      { full: 0, fullKick: 0, reduced: 1, reducedKick: 0, kickBody: 0, bass: 1, bassKick: 0 }],
    ['kick on with a pattern, shelved backing', { ...base, kickMuted: false, backingReduced: true }, false, { full: { clip, kick: patternKick } },
      { full: 0, fullKick: 0, reduced: 1, reducedKick: 0.92, kickBody: 1, bass: 1, bassKick: 0 }],
    ['separate backing, kick muted', { ...base, backingReduced: true }, false, { full: { clip }, separate: { clip } },
      { full: 0, fullKick: 0, reduced: 1, reducedKick: -1, kickBody: 0, bass: 1, bassKick: 0 }],
    ['bass kick reduced, bass soloed', { ...base, solo: 'bass' }, true, { full: { clip } },
      { full: 0, fullKick: 0, reduced: 0, reducedKick: 0, kickBody: 0, bass: 1, bassKick: -1 }],
    ['backing trimmed -6 dB', { ...base, backingTrim: -6, kickMuted: false }, false, { full: { clip } },
      { full: 10 ** (-6 / 20), fullKick: 1 - 10 ** (-6 / 20), reduced: 0, reducedKick: 0, kickBody: 1, bass: 1, bassKick: 0 }],
  ];
  it.each(cases)('%s', (_name, state, reduced, sources, expected) => {
    const levels = mixLevels(state, reduced, { ...emptyPlayerSources(), ...sources });
    for (const [name, level] of Object.entries(expected)) expect(levels[name as keyof typeof levels]).toBeCloseTo(level, 9);
  });

  it('ramps only the channels whose level changed', () => {
    const { player } = setup();
    player.mix(defaultMixer(), false);
    const touched = () => [...player.channels.values()].map((g) => (g.gain as unknown as FakeParam).planned.length);
    expect(touched().every((n) => n === 1)).toBe(true);
    vi.advanceTimersByTime(10);
    player.mix({ ...defaultMixer(), bassTrim: -6 }, false);
    expect(touched()).toEqual([1, 1, 1, 1, 1, 2, 1]);
    const bass = player.channels.get('bass')!.gain as unknown as FakeParam;
    expect(bass.planned.at(-1)).toMatchObject({ kind: 'target', constant: 0.004 });
    expect(bass.planned.at(-1)!.value).toBeCloseTo(10 ** (-6 / 20), 9);
  });
});

/**
 * The engine's start-up: the audio clock stands still for `stallSeconds` of wall time from the
 * first source started (or, with `stallSeconds` Infinity, for good) and then jumps to catch up.
 */
class StallingContext extends FakeAudioContext {
  stallSeconds = 1.2;
  private stall?: { at: number; wall: number };
  override get currentTime(): number {
    const t = super.currentTime;
    if (this.stall && t < this.stall.wall + this.stallSeconds) return this.stall.at;
    return t;
  }
  override createBufferSource(): AudioBufferSourceNode {
    const source = super.createBufferSource();
    const start = source.start.bind(source);
    source.start = (...args: Parameters<AudioBufferSourceNode['start']>) => {
      if (!this.stall) this.stall = { at: super.currentTime, wall: super.currentTime };
      start(...args);
    };
    return source;
  }
}

describe('output warm-up', () => {
  it.each([
    ['without', false, (late: number) => expect(late).toBeGreaterThan(0)],
    ['with', true, (late: number) => expect(late).toBe(0)],
  ] as const)('a 0.1 s loop started into the engine start-up stall %s a warm-up', async (_name, warmOutput, check) => {
    const context = new StallingContext();
    const { player } = setup({ context, warmOutput });
    player.setLoop({ start: 5, end: 5.1 });
    const playing = player.play();
    await advance(context, 3);
    await playing;
    check(player.lateSlices);
  });

  it('plays silence as soon as the context runs, makes the stretch node and holds a play until the clock keeps pace', async () => {
    const context = new StallingContext();
    let made = 0;
    const { player } = setup({ context, warmOutput: true, createStretch: async () => (made++, fakeStretchNode()) });
    context.setState('running');
    await settle();
    const warm = context.sources[0]!;
    expect(warm.started?.when).toBe(0);
    expect(warm.loop).toBe(true);
    expect(warm.buffer!.getChannelData(0).every((x) => x === 0)).toBe(true);
    expect(warm.connections).toEqual([context.destination]);
    expect(made).toBe(1);
    let played = false;
    void player.play().then(() => (played = true));
    await advance(context, 1.1);
    // The clock still stands: nothing of the track is scheduled into the stall.
    expect(played).toBe(false);
    expect(context.sources).toHaveLength(1);
    await advance(context, 0.4);
    expect(played).toBe(true);
    expect(warm.stoppedAt).toBeDefined();
    await advance(context, 0.05);
    const first = started(context)[1]!;
    expect(first.started!.when).toBeGreaterThan(context.stallSeconds);
  });

  it('holds a play at most the warm-up limit when the clock never settles', async () => {
    const context = new StallingContext();
    context.stallSeconds = Infinity;
    const { player } = setup({ context, warmOutput: true });
    let played = false;
    void player.play().then(() => (played = true));
    await advance(context, 2.9);
    expect(played).toBe(false);
    await advance(context, 0.2);
    expect(played).toBe(true);
  });
});

describe('held reads', () => {
  it.each([
    ['settles', (until: Deferred<void>) => until.resolve()],
    ['fails', (until: Deferred<void>) => until.reject(new Error('gone'))],
  ] as const)('puts off the reads of a paused load until what it waits for %s', async (_name, settle_) => {
    const { player, reads } = setup({ length: 12 });
    await settle();
    reads.length = 0;
    const until = deferred<void>();
    player.holdReads(until.promise);
    player.load(emptyPlayerSources(), undefined, 12, 5);
    await vi.advanceTimersByTimeAsync(1000);
    expect(reads).toEqual([]);
    settle_(until);
    await settle();
    expect(reads).toEqual([4]);
  });

  it('reads at once for a play, and while playing', async () => {
    const { context, player, reads, events } = setup({ length: 12 });
    await settle();
    reads.length = 0;
    // Two holds that never end on their own: the play lets both go.
    player.holdReads(new Promise(() => {}));
    player.load(emptyPlayerSources(), undefined, 12, 5);
    player.holdReads(new Promise(() => {}));
    player.load(emptyPlayerSources(), undefined, 12, 0);
    await player.play();
    await advance(context, 0.05);
    expect(reads[0]).toBe(0);
    expect(events).toContain('play');
    expect(started(context).length).toBeGreaterThan(0);

    const before = reads.length;
    player.holdReads(new Promise(() => {}));
    player.load(emptyPlayerSources(), undefined, 12, 9);
    await advance(context, 0.05);
    expect(reads.slice(before)[0]).toBe(8);
  });
});

describe('block cache', () => {
  it('keeps the blocks of recent starts while it has room, and reads a pushed-out block again', async () => {
    const { context, player, reads } = setup({ length: 40 });
    const readsOf = (block: number) => reads.filter((start) => start === block * 4).length;
    await player.play();
    for (const p of [20, 36, 21, 1]) {
      player.currentTime = p;
      await advance(context, 0.05);
    }
    // Back to where the run and the first seek started: both blocks were still there.
    expect([readsOf(0), readsOf(5), readsOf(9)]).toEqual([1, 1, 1]);
    // Starts in blocks 2, 4, 6 and 8 fill the six places (with the neighbours of block 8), so
    // block 0 is the one pushed out.
    for (const p of [9, 17, 25, 33]) {
      player.currentTime = p;
      await advance(context, 0.05);
    }
    player.currentTime = 2;
    await advance(context, 0.05);
    expect(readsOf(0)).toBe(2);
    player.currentTime = 10;
    await advance(context, 0.05);
    expect(readsOf(2)).toBe(1);
  });
});

describe('voices after seeks', () => {
  it.each([
    ['seeks', (player: StudioPlayer, p: number): void => {
      player.currentTime = p;
    }],
    ['loop moves', (player: StudioPlayer, p: number): void => player.setLoop({ start: p, end: p + 0.5 + (p % 1) })],
  ] as const)('lets every voice of many %s while playing run to its end and leave the graph', async (_name, move) => {
    const context = new FakeAudioContext();
    context.pullOnly = true;
    const { player } = setup({ context });
    await player.setTempo(0.8);
    await player.play();
    let seed = 7;
    const random = (): number => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed / 2 ** 31;
    };
    for (let i = 0; i < 200; i++) {
      move(player, random() * 11);
      await advance(context, 0.02 + random() * 0.06);
    }
    player.pause();
    await advance(context, 5);
    // Every voice made has ended, and none is still held by the player or wired into a channel.
    expect(context.sources.filter((s) => s.started && !s.ended)).toEqual([]);
    expect((player as unknown as { active: Map<unknown, unknown> }).active.size).toBe(0);
    const route = player.tempoRoute!;
    const fixed = new Set<unknown>([...player.channels.values(), route.input, route.dry, route.wet]);
    expect(context.gains.filter((g) => !fixed.has(g) && g.outputs.size > 0)).toEqual([]);
  });
});

describe('clip readers', () => {
  it('opens one reader per Blob and retries one that failed', async () => {
    let calls = 0;
    const reader = { read: async () => ({}) as AudioBuffer };
    const player = new StudioPlayer({
      context: new FakeAudioContext(44100) as unknown as AudioContext,
      wallClock: () => Date.now(),
      openClip: async (_blob, rate) => {
        calls++;
        expect(rate).toBe(44100);
        if (calls === 1) throw new Error('unreadable');
        return reader;
      },
    });
    const blob = new Blob(['a']);
    await expect(player.clip(blob)).rejects.toThrow('unreadable');
    const second = player.clip(blob);
    expect(player.clip(blob)).toBe(second);
    expect(await second).toBe(reader);
    expect(calls).toBe(2);
  });
});

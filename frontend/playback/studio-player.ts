// The page's player. It builds the stem variants block by block, schedules them ahead on the
// audio clock so block edges join sample-exactly, and offers play, pause, seek, a seamless loop,
// a pitch-keeping tempo change and a clock of the position being heard. Every plan has a
// generation number; asynchronous work of an older plan does nothing when it resumes.

import type { LoopRange } from '../model/loop';
import { openClipReader, type ClipReader } from './clip-reader';
import { dbToGain, isAudible, type MixerState } from '../model/mixer-state';
import { GainPool } from './gain-pool';
import { applyFade, fadeSeconds, retimeVoice, voiceEnvelope, type Voice, type VoiceRecord } from './playback-fade';
import {
  buildBlockVariants,
  emptyPlayerSources,
  pageVariantEngine,
  stemVariantNames,
  type PlayerSources,
  type StemVariantName,
  type StemVariants,
} from './stem-variants';
import { timerOf, type ClearTimer, type SetTimer, type TimerOptions } from '../bridge/timer';
import { clamp } from '../model/clamp';
import type { MediaFile, Player, PlayerEventName } from './player';
import { safely, TempoRoute, type StretchFactory } from './tempo-route';

export const blockSeconds = 4;
export const leadSeconds = 2;
/**
 * The least time a loop pass is queued ahead. A pass as long as a very short loop (0.1 s) would
 * leave the main thread no more than that to hand over the next pass; a stall of the page longer
 * than that made passes late. Shorter loops are therefore queued several passes ahead.
 */
export const shortestLoopLead = 0.3;
const startLead = 0.015;
const seekLead = 0.012;
const tempoLead = 0.028;
const tempoGap = 0.003;
const lateLimit = 0.002;
const replanLimit = 0.004;
const clockHistory = 2;
const levelRamp = 0.004;
const shortestRetireFade = 0.0005;
/**
 * Most blocks the cache holds: the four around the queued position and the two at the loop
 * edges. Places those leave free (a short track, no loop) keep the blocks most recently started
 * from, so seeking back to a practised spot finds its block ready.
 */
export const cachedBlocks = 6;

/**
 * Output warm-up. WebKit's audio clock stops for up to about 1.5 s when a context first renders
 * sound, and again while the stretch node's processor starts, and then catches up in a burst;
 * audio scheduled meanwhile starts late or is skipped. The player plays silence and makes the
 * node as soon as its context runs, so that this happens before the first play, and a play that
 * comes earlier waits until the clock keeps pace with the wall clock again.
 */
const warmSeconds = 0.3;
const warmPollMs = 40;
/** Largest difference between audio and wall time over one poll for the clock to count as steady. */
const warmDriftMs = 25;
const warmSteadyPolls = 2;
/** Once the stretch node is made (or has failed), a play waits no longer than this for the clock to settle. */
export const warmLimitMs = 3000;

/**
 * How long the context keeps running once nothing plays, before the player suspends it. A running
 * context renders even silence, and the stretch node's processor runs on the engine's real-time
 * audio thread all the while; its script allocates, and when the engine's allocator lock is held
 * by a thread on the same CPU, the audio thread spins on it and keeps that thread off the CPU, the
 * page's own thread among them, for up to a quarter of a second. The delay lets a pause's fades
 * and the shifter's silence play out first; a play resumes the context in about 10 ms.
 */
export const restDelayMs = 1000;

interface ClockPoint {
  at: number;
  position: number;
  rate: number;
}

interface Slice {
  when: number;
  until: number;
  from: number;
  end: number;
  voices: Voice[];
}

export type BlockBuilder = (sources: PlayerSources, start: number, end: number) => Promise<StemVariants>;

export interface StudioPlayerOptions extends TimerOptions {
  /** The page's audio context; the player closes it when disposed. */
  context: AudioContext;
  /** The wall clock in milliseconds, to tell when the audio clock keeps pace after the warm-up. */
  wallClock: () => number;
  /** Builds one block's variants; the page's default reads the clips with the context's engine. */
  buildBlock?: BlockBuilder;
  /** The kick-body worker's client, for the default block builder. */
  requestKickBody?: (buffer: AudioBuffer) => Promise<AudioBuffer | undefined>;
  openClip?: (blob: Blob, rate: number) => Promise<ClipReader>;
  createStretch?: StretchFactory;
  stretchReadyTimeoutMs?: number;
  /**
   * Plays silence and makes the stretch node as soon as the context runs, so that the output's
   * start-up stalls are over before the first play (default true).
   */
  warmOutput?: boolean;
}

/**
 * The page's audio context: interactive latency at 48 kHz, or at the device's rate when the
 * engine cannot make a context at 48 kHz. Nothing without an audio context class.
 */
export function contextFactory(ContextClass: typeof AudioContext | undefined): (() => AudioContext) | undefined {
  if (!ContextClass) return undefined;
  return () => {
    try {
      return new ContextClass({ latencyHint: 'interactive', sampleRate: 48000 });
    } catch {
      return new ContextClass({ latencyHint: 'interactive' });
    }
  };
}

const finite = (x: number | undefined) => (typeof x === 'number' && Number.isFinite(x) ? x : 0);

export class StudioPlayer extends EventTarget implements Player {
  readonly context: AudioContext;
  readonly channels = new Map<StemVariantName, GainNode>();
  readonly tempoRoute: TempoRoute;
  /** The output limiter, in front of the context's destination. */
  readonly output: DynamicsCompressorNode;
  levels?: Record<StemVariantName, number>;
  sources: PlayerSources = emptyPlayerSources();
  /** Slices that started later than planned by more than the late limit (a health figure). */
  lateSlices = 0;

  private readonly clips = new WeakMap<Blob, Promise<ClipReader>>();
  private readonly buffers = new Map<number, Promise<StemVariants>>();
  private readQueue: Promise<unknown> = Promise.resolve();
  private readonly active = new Map<AudioBufferSourceNode, VoiceRecord>();
  /** Cut and envelope gains of ended voices, for the voices to come. */
  private readonly gains: GainPool;
  /** Makes each voice's envelope from the pool. */
  private readonly envelopes: Pick<BaseAudioContext, 'createGain'>;
  private timer: unknown;
  private generation = 0;
  private clock: ClockPoint[] = [];
  private slices: Slice[] = [];
  private running = false;
  private position = 0;
  private length = 0;
  private loop?: LoopRange;
  private rate = 1;
  private tempoTurn = 0;
  private latency = 0;
  private resuming = false;
  private disposed = false;
  private restTimer: unknown;
  /** Tempo changes waiting for the stretch node, which needs the context running to start. */
  private tempoPreparing = 0;
  private readonly buildBlock: BlockBuilder;
  private readonly openClip: (blob: Blob, rate: number) => Promise<ClipReader>;
  private readonly setTimer: SetTimer;
  private readonly clearTimer: ClearTimer;
  private readonly wallClock: () => number;
  private readonly warmOutput: boolean;
  /** Settles once the output has been warmed up (never rejects). */
  private warming?: Promise<void>;
  private stopWarming?: () => void;
  /** Blocks that runs and seeks started from, most recent first. */
  private startBlocks: number[] = [];
  /** A crossfade seek still waiting for its block: its target and the plan it waits under. */
  private pendingSeek?: { target: number; plan: number };
  /** Lets the block reads held by `holdReads` go ahead. */
  private releaseReads?: () => void;

  constructor(options: StudioPlayerOptions) {
    super();
    ({ setTimer: this.setTimer, clearTimer: this.clearTimer } = timerOf(options));
    this.openClip = options.openClip ?? ((blob, rate) => openClipReader(blob, rate));
    this.wallClock = options.wallClock;
    this.warmOutput = options.warmOutput ?? true;
    const context = options.context;
    this.context = context;
    const gains = new GainPool(context);
    this.gains = gains;
    this.envelopes = { createGain: () => gains.take(1) };
    const output = context.createDynamicsCompressor();
    output.threshold.value = -1;
    output.knee.value = 0;
    output.ratio.value = 20;
    output.attack.value = 0.003;
    output.release.value = 0.1;
    output.connect(context.destination);
    this.output = output;
    this.tempoRoute = new TempoRoute(context, output, {
      ...(options.createStretch ? { createStretch: options.createStretch } : {}),
      ...(options.stretchReadyTimeoutMs !== undefined ? { readyTimeoutMs: options.stretchReadyTimeoutMs } : {}),
      setTimer: this.setTimer,
      clearTimer: this.clearTimer,
    });
    this.tempoRoute.onFailure = () => this.stretchFailed();
    this.tempoRoute.onReady = () => this.stretchReady();
    for (const name of stemVariantNames) {
      const gain = context.createGain();
      gain.gain.value = 0;
      gain.connect(this.tempoRoute.input);
      this.channels.set(name, gain);
    }
    const engine = pageVariantEngine(context, options.requestKickBody ?? (async () => undefined));
    this.buildBlock = options.buildBlock ?? ((sources, start, end) => buildBlockVariants(sources, start, end, engine));
    context.addEventListener('statechange', this.onStateChange);
    if (context.state === 'running') void this.warmUp();
    this.restSoon();
  }

  // ---- public surface -------------------------------------------------------------------

  /** The media file serves only the media element player. */
  load(sources: PlayerSources, _mediaFile: MediaFile, length: number, at?: number): void {
    this.length = length;
    const target = at === undefined ? this.currentTime : clamp(at, 0, length);
    this.position = this.running ? this.loopPosition(target) : target;
    this.sources = sources;
    this.buffers.clear();
    this.startBlocks = [];
    this.restart();
    if (!this.running) this.readAhead(Math.floor(this.position / blockSeconds));
    if (at !== undefined) this.emit('seeked');
  }

  /**
   * Block reads asked for from now on, while paused, wait until `until` settles or a play begins:
   * their decodes then stay out of a large drawing that the caller is about to make. A playing
   * player reads as always.
   */
  holdReads(until: Promise<unknown>): void {
    if (this.running || this.disposed) return;
    let release!: () => void;
    const held = new Promise<void>((resolve) => {
      release = resolve;
    });
    // A play lets every hold go, this one and any still waiting before it.
    const earlier = this.releaseReads;
    this.releaseReads = earlier
      ? () => {
          earlier();
          release();
        }
      : release;
    until.then(release, release);
    this.readQueue = this.readQueue.then(() => held);
  }

  /** One reader per Blob at the context's rate; a failed open is forgotten so that a later call retries. */
  clip(blob: Blob): Promise<ClipReader | undefined> {
    const context = this.context;
    const cached = this.clips.get(blob);
    if (cached) return cached;
    const opening = this.openClip(blob, context.sampleRate);
    this.clips.set(blob, opening);
    opening.catch(() => {
      if (this.clips.get(blob) === opening) this.clips.delete(blob);
    });
    return opening;
  }

  mix(state: MixerState, bassKickReduced: boolean): void {
    const levels = mixLevels(state, bassKickReduced, this.sources);
    const now = this.context.currentTime;
    for (const name of stemVariantNames) {
      if (this.levels && this.levels[name] === levels[name]) continue;
      const gain = this.channels.get(name)!.gain;
      safely(() => {
        gain.cancelScheduledValues(now);
        gain.setTargetAtTime(levels[name], now, levelRamp);
      });
    }
    this.levels = levels;
  }

  async play(): Promise<void> {
    if (this.running || this.disposed) return;
    // A run needs its first block now.
    this.releaseReads?.();
    this.releaseReads = undefined;
    const context = this.context;
    this.position = this.loopPosition(this.position);
    this.running = true;
    this.resuming = true;
    const plan = this.generation;
    try {
      await context.resume();
      // Some engines resolve without starting (no user gesture yet): that is no playback either.
      if (context.state !== 'running') throw new Error('The audio output did not start');
      await this.warmUp();
    } catch (error) {
      this.resuming = false;
      if (plan === this.generation) this.pause();
      throw error;
    }
    this.resuming = false;
    if (plan !== this.generation) return;
    this.restart();
    // A run that ended at once (played at the end of the track) is no playback.
    if (this.running) this.emit('play');
  }

  pause(): void {
    if (!this.running) return;
    this.position = this.currentTime;
    this.running = false;
    this.restart();
    this.emit('pause');
  }

  get currentTime(): number {
    return this.timeAt(0);
  }

  set currentTime(p: number) {
    const target = clamp(p, 0, this.length);
    this.position = this.running ? this.loopPosition(target) : target;
    this.restart();
    this.emit('seeked');
  }

  /** The track position heard `lookbackSeconds` ago. */
  timeAt(lookbackSeconds = 0): number {
    const context = this.context;
    const delay = lookbackSeconds === 0 ? 0 : finite(context.baseLatency) + finite(context.outputLatency);
    return this.positionAt(context.currentTime - this.latency - delay - lookbackSeconds);
  }

  setLoop(loop: LoopRange | undefined | null, seekTo?: number): void {
    const next = loop ? { start: loop.start, end: loop.end } : undefined;
    const same = next?.start === this.loop?.start && next?.end === this.loop?.end;
    if (same && seekTo === undefined) return;
    const old = this.currentTime;
    if (this.running) this.anchorClock(this.context.currentTime);
    this.loop = next;
    if (!this.running) {
      if (seekTo !== undefined) {
        this.position = clamp(seekTo, 0, this.length);
        this.restart();
        this.emit('seeked');
      }
      return;
    }
    const target = seekTo === undefined ? old : clamp(seekTo, 0, this.length);
    if (seekTo !== undefined || (next && (target < next.start || target >= next.end))) {
      void this.crossfadeSeek(this.loopPosition(target));
    } else {
      this.replanLoop(target);
    }
  }

  /** Rejects when a rate other than 1 cannot be had; the rate is then unchanged. */
  async setTempo(r: number): Promise<void> {
    const turn = ++this.tempoTurn;
    if (r === this.rate) return;
    const context = this.context;
    if (r !== 1) {
      this.tempoPreparing++;
      try {
        if (context.state === 'suspended') await context.resume();
        await this.tempoRoute.prepare();
      } finally {
        this.tempoPreparing--;
        this.restSoon();
      }
    }
    if (turn !== this.tempoTurn || this.disposed) return;
    const old = this.rate;
    this.rate = r;
    if (this.clock.length === 0) return;
    const now = context.currentTime;
    const change = Math.max(now + tempoLead, this.clock.at(-1)!.at + tempoGap);
    const p = this.positionAt(change);
    const bound = this.bound();
    if (p >= bound) return;
    this.tempoRoute.pitch(r, change + this.latency);
    this.pruneClock(now);
    this.clock.push({ at: change, position: p, rate: r });
    this.retimeQueue(now, change, p, old, bound);
  }

  get tempo(): number {
    return this.rate;
  }
  get paused(): boolean {
    return !this.running;
  }
  get seeking(): boolean {
    return this.running && this.clock.length === 0;
  }
  get ended(): boolean {
    return this.length > 0 && this.currentTime >= this.length;
  }

  /** Stops everything and closes the audio context; the player is unusable afterwards. Idempotent. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.running = false;
    this.stopWarming?.();
    this.restart();
    this.context.removeEventListener('statechange', this.onStateChange);
    try {
      this.context.close().catch(() => undefined);
    } catch {
      // A context that cannot be closed is left to the page.
    }
  }

  // ---- clock ----------------------------------------------------------------------------

  private positionAt(contextTime: number): number {
    let point: ClockPoint | undefined;
    for (const p of this.clock) if (p.at <= contextTime) point = p;
    let position = point ? point.position + (contextTime - point.at) * point.rate : this.position;
    const loop = this.loop;
    if (this.running && loop && position >= loop.end) {
      const span = loop.end - loop.start;
      position = loop.start + (((position - loop.end) % span) + span) % span;
    }
    return clamp(position, 0, this.length);
  }

  private loopPosition(p: number): number {
    const loop = this.loop;
    return loop && (p < loop.start || p >= loop.end) ? loop.start : p;
  }

  private bound(): number {
    return this.loop ? this.loop.end : this.length;
  }

  /** Drops the oldest clock points that lie more than the clock history in the past. */
  private pruneClock(now: number): void {
    while (this.clock.length >= 2 && this.clock[1]!.at < now - clockHistory) this.clock.shift();
  }

  /**
   * The clock runs on linearly through loop wraps and is folded into the loop when read. Before
   * the loop changes, every wrap of the last clock history up to now becomes a clock point of its
   * own, so the clock no longer needs the old loop to tell what was and is being heard.
   */
  private anchorClock(now: number): void {
    const loop = this.loop;
    if (!loop || this.clock.length === 0) return;
    const span = loop.end - loop.start;
    const added: ClockPoint[] = [];
    this.clock.forEach((point, i) => {
      const until = Math.min(this.clock[i + 1]?.at ?? now, now);
      if (until <= point.at || until < now - clockHistory || point.rate <= 0) return;
      const reached = point.position + (until - point.at) * point.rate;
      if (reached < loop.end || point.position >= loop.end) return;
      const wraps = Math.floor((reached - loop.end) / span);
      for (let j = Math.max(0, wraps - 64); j <= wraps; j++) {
        const at = point.at + (loop.end + j * span - point.position) / point.rate;
        if (at > point.at && at >= now - clockHistory && at <= until) added.push({ at, position: loop.start, rate: point.rate });
      }
    });
    if (added.length > 0) this.clock = [...this.clock, ...added].sort((a, b) => a.at - b.at);
  }

  // ---- blocks ---------------------------------------------------------------------------

  private block(k: number): Promise<StemVariants> {
    const cached = this.buffers.get(k);
    if (cached) return cached;
    const sources = this.sources;
    const promise: Promise<StemVariants> = this.readQueue.then(() => {
      const start = k * blockSeconds;
      if (this.buffers.get(k) !== promise || start >= this.length) return {};
      return this.buildBlock(sources, start, Math.min(this.length, start + blockSeconds));
    });
    this.buffers.set(k, promise);
    this.readQueue = promise.catch(() => undefined);
    return promise;
  }

  private readAhead(k: number): void {
    // A block already asked for has its reader; the loop asks for the same blocks on every pass.
    if (this.buffers.has(k)) return;
    this.block(k).catch(() => undefined);
  }

  private evict(k: number): void {
    const keep = new Set<number>();
    for (const i of [k - 1, k, k + 1, k + 2]) if (i >= 0 && i * blockSeconds < this.length) keep.add(i);
    const loop = this.loop;
    if (loop) {
      keep.add(Math.floor(loop.start / blockSeconds));
      keep.add(Math.floor(loop.end / blockSeconds));
      keep.add(Math.ceil(loop.end / blockSeconds) - 1);
    }
    for (const i of this.startBlocks) {
      if (keep.size >= cachedBlocks) break;
      keep.add(i);
    }
    for (const index of [...this.buffers.keys()]) if (!keep.has(index)) this.buffers.delete(index);
  }

  /** Remembers that a run or seek started in block k (most recent first, as many as the cache can keep). */
  private startedIn(k: number): void {
    this.startBlocks = [k, ...this.startBlocks.filter((i) => i !== k)].slice(0, cachedBlocks);
  }

  private dropBlock(k: number, failed: Promise<StemVariants>): void {
    if (this.buffers.get(k) === failed) this.buffers.delete(k);
  }

  /** The shifter's latency for a run about to start; 0 without one. */
  private async prepareLatency(): Promise<number> {
    try {
      return await this.tempoRoute.ready();
    } catch {
      return 0;
    }
  }

  // ---- runs and slices ------------------------------------------------------------------

  private begin(position: number, latency: number): number {
    const now = this.context.currentTime;
    const start = now + startLead;
    this.latency = latency;
    this.clock.push({ at: start, position, rate: this.rate });
    if (this.tempoRoute.stretch) {
      this.tempoRoute.pitch(this.rate, now);
      this.tempoRoute.open(start + latency);
    }
    return start;
  }

  private async queue(position: number, plan: number, startTime?: number): Promise<void> {
    if (plan !== this.generation) return;
    const bound = this.bound();
    if (position >= bound) {
      this.finish();
      return;
    }
    const k = Math.floor(position / blockSeconds);
    if (startTime === undefined) this.startedIn(k);
    this.evict(k);
    const reading = this.block(k);
    let variants: StemVariants;
    let latency = this.latency;
    try {
      if (startTime === undefined) [variants, latency] = await Promise.all([reading, this.prepareLatency()]);
      else variants = await reading;
    } catch {
      if (plan === this.generation) this.failRead(k, reading);
      return;
    }
    if (plan !== this.generation) return;
    const start = startTime ?? this.begin(position, latency);
    const sliceEnd = Math.min(k * blockSeconds + blockSeconds, bound);
    const now = this.context.currentTime;
    this.slices = this.slices.filter((s) => s.until > now);
    this.schedule(variants, k * blockSeconds, position, sliceEnd, start, startTime === undefined);
    const next = this.loop && sliceEnd === bound ? this.loop.start : sliceEnd;
    this.queueNext(next, plan, start + (sliceEnd - position) / this.rate, bound);
  }

  private queueNext(next: number, plan: number, nextStart: number, bound: number): void {
    const ending = next >= bound;
    let lead = this.loop
      ? Math.min(leadSeconds, Math.max(shortestLoopLead, (this.loop.end - this.loop.start) / this.rate))
      : leadSeconds;
    if (ending) lead = 0;
    else this.readAhead(Math.floor(next / blockSeconds));
    const now = this.context.currentTime;
    const delay = Math.ceil(Math.max(0, (nextStart + (ending ? this.latency : 0) - now - lead) * 1000));
    this.clearTimer(this.timer);
    this.timer = this.setTimer(() => {
      this.timer = undefined;
      void this.queue(next, plan, nextStart);
    }, delay);
  }

  private schedule(variants: StemVariants, blockStart: number, from: number, to: number, startTime: number, forceFadeIn: boolean): void {
    const context = this.context;
    const now = context.currentTime;
    const rate = this.rate;
    const late = Math.max(0, now - startTime);
    const offset = from - blockStart + late * rate;
    const remaining = to - from - late * rate;
    if (late > lateLimit) this.lateSlices++;
    if (remaining <= 0) return;
    const slice: Slice = { when: startTime, until: startTime + (to - from) / rate, from, end: to, voices: [] };
    this.slices.push(slice);
    const fadeIn = forceFadeIn || from === this.loop?.start || late > lateLimit;
    const fadeOut = to === this.loop?.end || to === this.length;
    const t0 = startTime + late;
    for (const name of stemVariantNames) {
      const buffer = variants[name];
      if (!buffer || buffer.duration <= offset) continue;
      const channel = this.channels.get(name)!;
      const play = Math.min(buffer.duration - offset, remaining);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.playbackRate.value = rate;
      const duration = play / rate;
      const shaped = voiceEnvelope(this.envelopes, channel, t0, duration, fadeIn, fadeOut || play < remaining - 0.00001);
      const cut = this.gains.take(1);
      source.connect(cut);
      cut.connect(shaped?.envelope ?? channel);
      source.start(t0, offset, play);
      const record: VoiceRecord = { cut, from: t0, to: t0 + duration };
      if (shaped?.tail) record.tail = shaped.tail;
      if (fadeIn) record.fadeInEnd = t0 + Math.min(fadeSeconds, 0.49 * duration);
      this.active.set(source, record);
      slice.voices.push({ source, record });
      source.onended = () => {
        // From here on the gains belong to the pool: nothing may fade or cancel them for this voice.
        record.ended = true;
        this.active.delete(source);
        safely(() => source.disconnect());
        this.gains.give(cut);
        if (shaped) this.gains.give(shaped.envelope);
      };
    }
  }

  private retire(voice: Voice, at?: number): void {
    const { source, record } = voice;
    if (record.ended) return;
    const now = this.context.currentTime;
    const t = Math.max(now, at ?? now);
    const fade = Math.min(fadeSeconds, record.to - t);
    if (t >= record.from && fade > shortestRetireFade) {
      const gain = record.cut.gain;
      const faded = safely(() => {
        gain.cancelScheduledValues(t);
        gain.setValueAtTime(1, t);
        applyFade(gain, t, fade, 'out');
      });
      // A cut already fading (an earlier loop cut) keeps its fade; the stop below ends the voice.
      if (!faded) safely(() => gain.cancelScheduledValues(t));
      safely(() => source.stop(t + fade));
      record.to = Math.min(record.to, t + fade);
    } else {
      // Muted rather than cut off: the engine ends (and lets go of) only a source it still pulls,
      // so a voice unplugged here before its start would stay in the context for good.
      const gain = record.cut.gain;
      safely(() => {
        gain.cancelScheduledValues(now);
        gain.setValueAtTime(0, now);
      });
      safely(() => source.stop());
    }
  }

  private retireAll(at?: number): void {
    for (const [source, record] of this.active) this.retire({ source, record }, at);
    this.active.clear();
  }

  private restart(): void {
    this.generation++;
    this.clock = [];
    this.slices = [];
    if (this.tempoRoute?.stretch) this.tempoRoute.silence();
    this.clearTimer(this.timer);
    this.timer = undefined;
    if (this.context) this.retireAll();
    if (this.running) void this.queue(this.position, this.generation);
    else this.restSoon();
  }

  /** Suspends the context `restDelayMs` after playback stops, once the output is warm (see `restDelayMs`). */
  private restSoon(): void {
    this.clearTimer(this.restTimer);
    this.restTimer = undefined;
    if (this.running || this.disposed) return;
    const timer = this.setTimer(() => {
      void (this.warming ?? Promise.resolve()).then(() => {
        if (this.restTimer !== timer) return;
        this.restTimer = undefined;
        if (this.running || this.resuming || this.disposed || this.tempoPreparing > 0) return;
        if (this.context.state === 'running') this.context.suspend().catch(() => undefined);
      });
    }, restDelayMs);
    this.restTimer = timer;
  }

  private finish(): void {
    this.position = this.length;
    this.running = false;
    this.restart();
    this.emit('ended');
  }

  private failRead(k: number, reading: Promise<StemVariants>): void {
    this.dropBlock(k, reading);
    this.pause();
    this.emit('error');
  }

  private async crossfadeSeek(p: number): Promise<void> {
    const plan = ++this.generation;
    this.pendingSeek = { target: p, plan };
    this.clearTimer(this.timer);
    this.timer = undefined;
    const k = Math.floor(p / blockSeconds);
    const fresh = this.clock.length === 0;
    this.startedIn(k);
    const reading = this.block(k);
    let variants: StemVariants;
    let latency = this.latency;
    try {
      if (fresh) [variants, latency] = await Promise.all([reading, this.prepareLatency()]);
      else variants = await reading;
    } catch {
      if (plan === this.generation) this.failRead(k, reading);
      return;
    } finally {
      if (this.pendingSeek?.plan === plan) this.pendingSeek = undefined;
    }
    if (plan !== this.generation || !this.running) return;
    const bound = this.bound();
    if (p >= bound) {
      this.finish();
      return;
    }
    let start: number;
    if (fresh) {
      start = this.begin(p, latency);
    } else {
      const now = this.context.currentTime;
      start = now + seekLead;
      this.retireAll(start);
      this.slices = [];
      this.position = p;
      this.pruneClock(now);
      this.clock.push({ at: start, position: p, rate: this.rate });
    }
    const sliceEnd = Math.min(k * blockSeconds + blockSeconds, bound);
    this.schedule(variants, k * blockSeconds, p, sliceEnd, start, true);
    const next = this.loop && sliceEnd === bound ? this.loop.start : sliceEnd;
    this.queueNext(next, plan, start + (sliceEnd - p) / this.rate, bound);
    if ((k + 1) * blockSeconds < this.length) this.readAhead(k + 1);
    if (k > 0) this.readAhead(k - 1);
  }

  /** Retires the slices that start after `from`, forgets those over by `now`, and keeps the rest. */
  private pruneSlices(from: number, now: number): Slice[] {
    const kept: Slice[] = [];
    for (const slice of this.slices) {
      if (slice.when > from) {
        for (const voice of slice.voices) {
          this.retire(voice);
          this.active.delete(voice.source);
        }
      } else if (slice.until > now) {
        kept.push(slice);
      }
    }
    this.slices = kept;
    return kept;
  }

  private replanLoop(p: number): void {
    this.clearTimer(this.timer);
    this.timer = undefined;
    const plan = ++this.generation;
    const bound = this.bound();
    const now = this.context.currentTime;
    const kept = this.pruneSlices(now, now);
    const current = kept.find((s) => s.until > now);
    if (!current) {
      void this.queue(p, plan);
      return;
    }
    if (current.end > bound) {
      // Measured back from the slice's end, which stays right after a tempo change inside the slice.
      const cutTime = current.until - (current.end - bound) / this.rate;
      if (cutTime <= now + replanLimit) {
        void this.crossfadeSeek(this.loop ? this.loop.start : Math.min(this.length, p));
        return;
      }
      const fade = Math.min(fadeSeconds, (cutTime - now) * 0.49);
      for (const { source, record } of current.voices) {
        if (record.ended || record.to <= cutTime) continue;
        const tail = record.tail;
        // Only the planned fade-out is taken back; a fade-in still running is left alone.
        if (tail && tail.at >= now) safely(() => tail.gain.cancelScheduledValues(tail.at));
        delete record.tail;
        const gain = record.cut.gain;
        safely(() => {
          gain.cancelScheduledValues(now);
          gain.setValueAtTime(1, now);
          applyFade(gain, cutTime - fade, fade, 'out');
        });
        safely(() => source.stop(cutTime));
        record.to = cutTime;
      }
      current.end = bound;
      current.until = cutTime;
    } else if (current.end < bound) {
      for (const { record } of current.voices) {
        const tail = record.tail;
        if (!tail || tail.at <= now || record.ended) continue;
        safely(() => tail.gain.cancelScheduledValues(tail.at));
        delete record.tail;
      }
    }
    const next = this.loop && current.end >= bound ? this.loop.start : current.end;
    this.queueNext(next, plan, current.until, bound);
  }

  private retimeQueue(now: number, change: number, p: number, old: number, bound: number): void {
    // A seek still reading its block is not overtaken by a tempo change: it lands at the new rate.
    const seek = this.pendingSeek?.plan === this.generation ? this.pendingSeek.target : undefined;
    this.clearTimer(this.timer);
    this.timer = undefined;
    const plan = ++this.generation;
    const r = this.rate;
    const kept = this.pruneSlices(change, now);
    const current = kept.find((s) => s.until > change);
    if (!current) {
      void this.queue(p, plan, change);
    } else {
      current.until = change + (current.end - p) / r;
      for (const voice of current.voices) retimeVoice(voice, change, old, r);
      const next = this.loop && current.end === bound ? this.loop.start : current.end;
      this.queueNext(next, plan, current.until, bound);
    }
    if (seek !== undefined) void this.crossfadeSeek(seek);
  }

  /**
   * A shifter came into use while a run played on the dry path, which it has just closed: the run
   * starts again through the shifter from what is heard now. A play still waiting for its context
   * starts through the shifter anyway.
   */
  private stretchReady(): void {
    if (!this.running || this.resuming) return;
    this.position = this.loopPosition(this.currentTime);
    this.restart();
  }

  /** The shifter broke while in use: play on through the dry path at rate 1 from what is heard now. */
  private stretchFailed(): void {
    const heard = this.currentTime;
    this.latency = 0;
    this.rate = 1;
    this.tempoTurn++;
    if (!this.running) return;
    this.position = this.loopPosition(heard);
    this.restart();
  }

  private readonly onStateChange = (): void => {
    const state = this.context.state;
    if (state === 'running') void this.warmUp();
    else if (this.running && !this.resuming) this.pause();
  };

  /**
   * Warms the output up once the context runs: plays silence (a looped buffer of zeros, which the
   * engine treats as sound) and makes the stretch node, whose processor holds the audio thread up
   * while it starts. Settles when both are done and the audio clock has kept pace with the wall
   * clock for a few polls, so that a first play is neither held up nor thrown off by either.
   * Once per player; settles at once when warming is off, and never rejects.
   */
  private warmUp(): Promise<void> {
    if (!this.warmOutput || this.disposed) return Promise.resolve();
    this.warming ??= new Promise<void>((resolve) => {
      const context = this.context;
      const source = context.createBufferSource();
      source.buffer = context.createBuffer(1, 128, context.sampleRate);
      source.loop = true;
      source.connect(context.destination);
      source.start();
      const from = context.currentTime;
      let prepared = false;
      let deadline = Infinity;
      let timer: unknown;
      let last = { wall: this.wallClock(), audio: from };
      let steady = 0;
      void this.prepareLatency().then(() => {
        prepared = true;
        // The clock must be seen keeping pace after the node has started.
        steady = 0;
        deadline = this.wallClock() + warmLimitMs;
      });
      this.stopWarming = () => {
        this.clearTimer(timer);
        this.stopWarming = undefined;
        safely(() => source.stop());
        safely(() => source.disconnect());
        resolve();
      };
      const poll = () => {
        const wall = this.wallClock();
        const audio = context.currentTime;
        const drift = Math.abs((audio - last.audio) * 1000 - (wall - last.wall));
        steady = audio > last.audio && drift <= warmDriftMs ? steady + 1 : 0;
        last = { wall, audio };
        const settled = prepared && audio - from >= warmSeconds && steady >= warmSteadyPolls;
        if (settled || wall >= deadline) this.stopWarming?.();
        else timer = this.setTimer(poll, warmPollMs);
      };
      timer = this.setTimer(poll, warmPollMs);
    });
    return this.warming;
  }

  private emit(name: PlayerEventName): void {
    this.dispatchEvent(new Event(name));
  }
}

/** The seven channel levels of a mixer state, for the sources at hand. */
export function mixLevels(state: MixerState, bassKickReduced: boolean, sources: PlayerSources): Record<StemVariantName, number> {
  const backingAudible = isAudible(state, 'backing');
  const bassAudible = isAudible(state, 'bass');
  const viaFull = backingAudible && sources.full !== undefined && !state.backingReduced;
  const viaReduced = backingAudible && !viaFull;
  const o = dbToGain(state.backingTrim);
  const s = state.kickMuted ? 0 : dbToGain(state.kickTrim);
  const u = bassAudible ? dbToGain(state.bassTrim) : 0;
  const shelfOnly = !sources.separate && !sources.subtract;
  const kr = sources.full?.kick?.pattern ? Math.max(0, s - 0.08) : s;
  return {
    full: viaFull ? o : 0,
    fullKick: viaFull ? s - o : 0,
    reduced: viaReduced ? o : 0,
    reducedKick: viaReduced ? (shelfOnly ? kr : s - o) : 0,
    kickBody: backingAudible ? s : 0,
    bass: u,
    bassKick: bassKickReduced ? -u : 0,
  };
}

// Puts the pitch back after the player changed the tempo by changing its sources' playback rate:
// the mix goes through a real-time pitch shifter that shifts by the opposite of what the rate did.
// A dry path carries the mix until (or if never) the shifter exists.

import SignalsmithStretch, { type SignalsmithStretchNode } from 'signalsmith-stretch';
import { timerOf, type TimerOptions } from '../bridge/timer';

export type StretchNode = Pick<SignalsmithStretchNode, 'configure' | 'latency' | 'schedule' | 'connect' | 'disconnect'> &
  Pick<EventTarget, 'addEventListener'>;
export type StretchFactory = (context: BaseAudioContext, options: AudioWorkletNodeOptions) => Promise<StretchNode>;

/** What the route needs of its audio context. */
export type RouteContext = Pick<BaseAudioContext, 'createGain' | 'currentTime'> & { audioWorklet?: unknown };

export interface TempoRouteOptions extends TimerOptions {
  createStretch?: StretchFactory;
  /**
   * How long one request waits for the shifter. Its factory only settles when the processor's WASM
   * reports ready, which on a busy machine can take seconds and in a broken worklet never comes; a
   * request that gives up leaves the creation going, and a later request finds the node it made.
   */
  readyTimeoutMs?: number;
}

export const stretchReadyTimeoutMs = 4000;
const gainTimeConstant = 0.002;

const defaultFactory: StretchFactory = (context, options) => SignalsmithStretch(context, options);

export class TempoRoute {
  readonly input: GainNode;
  readonly dry: GainNode;
  readonly wet: GainNode;
  /** The creation under way or done; absent before the first request and after a failed one. */
  engine?: Promise<number>;
  stretch?: StretchNode;
  /** Called once when a working shifter fails for good (its processor threw). */
  onFailure?: (error: unknown) => void;
  /** Called when a shifter comes into use: from then on the mix goes through it, not the dry path. */
  onReady?: () => void;
  /** Why this engine cannot shift at all (no worklets, or a processor that threw); set for good. */
  private unavailable?: unknown;
  /** The last creation's failure, until a tempo request tries again. */
  private lastFailure?: unknown;
  /** A request gave up waiting for the creation under way. */
  private overdue = false;
  private failed = false;
  private readonly options: TempoRouteOptions;

  constructor(
    readonly context: RouteContext,
    destination: AudioNode,
    options: TempoRouteOptions = {},
  ) {
    this.options = options;
    this.input = context.createGain();
    this.input.gain.value = 1;
    this.input.channelCount = 2;
    this.input.channelCountMode = 'explicit';
    this.dry = context.createGain();
    this.dry.gain.value = 1;
    this.wet = context.createGain();
    this.wet.gain.value = 0;
    this.input.connect(this.dry);
    this.dry.connect(destination);
    this.wet.connect(destination);
  }

  /**
   * The shifter's latency in seconds, for a tempo request. Waits for a creation under way (at most
   * the ready timeout from now) and tries a failed one again: a slow start is no missing engine.
   * Rejects at once where the engine cannot shift at all.
   */
  prepare(): Promise<number> {
    if (this.unavailable !== undefined) return quietly(Promise.reject(this.unavailable));
    this.engine ??= this.start();
    return this.within(this.engine);
  }

  /**
   * The shifter's latency for a run about to start: makes the first creation and waits for one
   * under way, but tries no failed creation again and does not wait again once a request has given
   * up on it, so a play is never held up twice by a node that is slow to come.
   */
  ready(): Promise<number> {
    if (this.unavailable !== undefined) return quietly(Promise.reject(this.unavailable));
    if (!this.engine && this.lastFailure === undefined) this.engine = this.start();
    if (!this.engine) return quietly(Promise.reject(this.lastFailure));
    if (this.stretch) return this.engine;
    if (this.overdue) return quietly(Promise.reject(new Error('The time-stretch node did not start')));
    return this.within(this.engine);
  }

  private start(): Promise<number> {
    const engine = quietly(this.createEngine());
    this.overdue = false;
    this.lastFailure = undefined;
    engine.catch((error: unknown) => {
      if (this.engine !== engine) return;
      this.engine = undefined;
      this.lastFailure = error;
    });
    return engine;
  }

  async createEngine(): Promise<number> {
    if (!this.context.audioWorklet) {
      this.unavailable = new Error('AudioWorklet unavailable');
      throw this.unavailable;
    }
    const factory = this.options.createStretch ?? defaultFactory;
    const node = await factory(this.context as BaseAudioContext, { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2] });
    node.addEventListener('processorerror', () => this.fail(new Error('The time-stretch processor failed')));
    try {
      await node.configure({ blockMs: 96, intervalMs: 24, splitComputation: true });
      const latency = await node.latency();
      await node.schedule({ active: true });
      if (this.failed) throw new Error('The time-stretch processor failed');
      if (!Number.isFinite(latency) || latency < 0) throw new Error('The time-stretch node reported no latency');
      this.input.connect(node as unknown as AudioNode);
      node.connect(this.wet);
      this.stretch = node;
      this.dry.gain.cancelScheduledValues(0);
      this.dry.gain.value = 0;
      this.onReady?.();
      return latency;
    } catch (error) {
      safely(() => node.disconnect());
      throw error;
    }
  }

  /** From output time `atTime` on, the shifter undoes what playback rate `rate` does to the pitch. */
  pitch(rate: number, atTime: number): void {
    const node = this.stretch;
    if (!node) return;
    node.schedule({ active: true, semitones: -12 * Math.log2(rate), output: atTime }).catch(() => undefined);
  }

  /** Closes the wet path at once, hiding what the shifter still holds of the previous run. */
  silence(): void {
    const now = this.context.currentTime;
    safely(() => {
      this.wet.gain.cancelScheduledValues(now);
      this.wet.gain.setTargetAtTime(0, now, gainTimeConstant);
    });
  }

  /** Opens the wet path from `atTime`, when the new run's audio leaves the shifter. */
  open(atTime: number): void {
    safely(() => this.wet.gain.setTargetAtTime(1, atTime, gainTimeConstant));
  }

  /**
   * A shifter whose processor threw outputs silence from then on: the mix goes back to the dry
   * path and later `prepare` calls reject, so the player plays at rate 1 without the node.
   */
  private fail(error: unknown): void {
    if (this.failed) return;
    this.failed = true;
    this.unavailable = error;
    const node = this.stretch;
    // While the node is being set up, the set-up itself sees the flag and rejects.
    if (!node) return;
    this.stretch = undefined;
    this.engine = undefined;
    safely(() => this.input.disconnect(node as unknown as AudioNode));
    safely(() => node.disconnect());
    const now = this.context.currentTime;
    safely(() => {
      this.wet.gain.cancelScheduledValues(now);
      this.wet.gain.value = 0;
      this.dry.gain.cancelScheduledValues(now);
      this.dry.gain.value = 1;
    });
    this.onFailure?.(error);
  }

  /** `engine` as one request sees it: given up after the ready timeout, while the creation goes on. */
  private within(engine: Promise<number>): Promise<number> {
    const ms = this.options.readyTimeoutMs ?? stretchReadyTimeoutMs;
    const { setTimer, clearTimer } = timerOf(this.options);
    return quietly(
      new Promise<number>((resolve, reject) => {
        const timer = setTimer(() => {
          if (this.engine === engine && !this.stretch) this.overdue = true;
          reject(new Error('The time-stretch node did not start'));
        }, ms);
        engine.then(
          (value) => {
            clearTimer(timer);
            resolve(value);
          },
          (error: unknown) => {
            clearTimer(timer);
            reject(error);
          },
        );
      }),
    );
  }
}

/** A promise whose rejection its callers see, but which never reaches the page's error handler unobserved. */
function quietly<T>(promise: Promise<T>): Promise<T> {
  promise.catch(() => undefined);
  return promise;
}

/** Runs one automation or graph step; engines differ in what they refuse, and a refusal must not stop a plan. */
export function safely(step: () => void): boolean {
  try {
    step();
    return true;
  } catch {
    return false;
  }
}

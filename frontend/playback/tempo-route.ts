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
   * How long the shifter may take to start. Its factory only settles when the processor's WASM
   * reports ready, which a broken worklet never does; the player waits for this on its first play.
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
  engine?: Promise<number>;
  stretch?: StretchNode;
  /** Called once when a working shifter fails for good (its processor threw). */
  onFailure?: (error: unknown) => void;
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

  /** The shifter's latency in seconds; one creation for the page's life, never retried. */
  prepare(): Promise<number> {
    if (!this.engine) {
      this.engine = this.createEngine();
      // Callers see the rejection; an unobserved one must not reach the page's error handler.
      this.engine.catch(() => undefined);
    }
    return this.engine;
  }

  async createEngine(): Promise<number> {
    if (!this.context.audioWorklet) throw new Error('AudioWorklet unavailable');
    const factory = this.options.createStretch ?? defaultFactory;
    const creation = factory(this.context as BaseAudioContext, { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2] });
    let node: StretchNode;
    try {
      node = await this.withTimeout(creation);
    } catch (error) {
      // A node that turns up after the wait is given up is never used: stop it processing.
      creation.then((late) => {
        late.schedule({ active: false }).catch(() => undefined);
        safely(() => late.disconnect());
      }, () => undefined);
      throw error;
    }
    node.addEventListener('processorerror', () => this.fail(new Error('The time-stretch processor failed')));
    try {
      await this.withTimeout(node.configure({ blockMs: 96, intervalMs: 24, splitComputation: true }));
      const latency = await this.withTimeout(node.latency());
      await this.withTimeout(node.schedule({ active: true }));
      if (this.failed) throw new Error('The time-stretch processor failed');
      if (!Number.isFinite(latency) || latency < 0) throw new Error('The time-stretch node reported no latency');
      this.input.connect(node as unknown as AudioNode);
      node.connect(this.wet);
      this.stretch = node;
      this.dry.gain.cancelScheduledValues(0);
      this.dry.gain.value = 0;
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
    const node = this.stretch;
    // While the node is being set up, the set-up itself sees the flag and rejects.
    if (!node) return;
    this.stretch = undefined;
    this.engine = Promise.reject(error);
    this.engine.catch(() => undefined);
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

  private withTimeout<T>(work: Promise<T>): Promise<T> {
    const ms = this.options.readyTimeoutMs ?? stretchReadyTimeoutMs;
    const { setTimer, clearTimer } = timerOf(this.options);
    return new Promise<T>((resolve, reject) => {
      const timer = setTimer(() => reject(new Error('The time-stretch node did not start')), ms);
      work.then(
        (value) => {
          clearTimer(timer);
          resolve(value);
        },
        (error: unknown) => {
          clearTimer(timer);
          reject(error);
        },
      );
    });
  }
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

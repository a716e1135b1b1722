// Test doubles for a running audio graph: parameters that log their automation, gain and source
// nodes that remember their connections and schedule, and a context whose clock follows the
// (fake) wall clock, so a test moves audio time and timers together with vi.advanceTimersByTime.

import { FakeAudioBuffer } from './fake-audio';

export interface ParamEvent {
  kind: 'set' | 'target' | 'curve' | 'cancel' | 'ramp';
  time: number;
  value?: number;
  curve?: Float32Array;
  duration?: number;
  constant?: number;
}

export class FakeParam {
  events: ParamEvent[] = [];
  /** Makes the parameter throw, as some engines do, when a value is set inside a running curve. */
  strict = false;
  constructor(public value: number) {}
  private insideCurve(time: number): boolean {
    return this.events.some((e) => e.kind === 'curve' && time > e.time && time < e.time + e.duration!);
  }
  setValueAtTime(value: number, time: number) {
    if (this.strict && this.insideCurve(time)) throw new DOMException('overlaps a curve', 'NotSupportedError');
    this.events.push({ kind: 'set', time, value });
    return this;
  }
  setTargetAtTime(value: number, time: number, constant: number) {
    if (this.strict && this.insideCurve(time)) throw new DOMException('overlaps a curve', 'NotSupportedError');
    this.events.push({ kind: 'target', time, value, constant });
    return this;
  }
  linearRampToValueAtTime(value: number, time: number) {
    this.events.push({ kind: 'ramp', time, value });
    return this;
  }
  setValueCurveAtTime(curve: Float32Array, time: number, duration: number) {
    if (this.strict && (this.insideCurve(time) || this.insideCurve(time + duration))) {
      throw new DOMException('overlaps a curve', 'NotSupportedError');
    }
    this.events.push({ kind: 'curve', time, curve, duration });
    return this;
  }
  cancelScheduledValues(time: number) {
    this.events.push({ kind: 'cancel', time });
    // Like the engines: events starting at or after the time go, a curve already running stays.
    this.events = this.events.filter((e) => e.kind === 'cancel' || e.time < time);
    return this;
  }
  /** The automation still planned (cancel marks left out). */
  get planned(): ParamEvent[] {
    return this.events.filter((e) => e.kind !== 'cancel');
  }
  /** The value at `time`: the last event that started by then (curves end at their last point). */
  valueAt(time: number): number {
    let value = this.value;
    for (const e of this.planned.filter((p) => p.time <= time).sort((a, b) => a.time - b.time)) {
      if (e.kind === 'set' || e.kind === 'ramp') value = e.value!;
      else if (e.kind === 'target') value = e.value! + (value - e.value!) * Math.exp(-(time - e.time) / e.constant!);
      else if (e.kind === 'curve') {
        const c = e.curve!;
        const u = Math.min(1, (time - e.time) / e.duration!) * (c.length - 1);
        const i = Math.min(c.length - 2, Math.floor(u));
        value = c[i]! + (c[i + 1]! - c[i]!) * (u - i);
      }
    }
    return value;
  }
}

export class FakeNode {
  readonly outputs = new Set<unknown>();
  /** Every node this one was ever connected to, in order (kept after a disconnect). */
  readonly connections: unknown[] = [];
  channelCount = 2;
  channelCountMode = 'max';
  connect<T>(node: T): T {
    this.outputs.add(node);
    this.connections.push(node);
    return node;
  }
  disconnect(node?: unknown): void {
    if (node === undefined) this.outputs.clear();
    else this.outputs.delete(node);
  }
}

export class FakeGain extends FakeNode {
  readonly gain = new FakeParam(1);
}

export class FakeSource extends FakeNode {
  buffer: AudioBuffer | null = null;
  loop = false;
  readonly playbackRate = new FakeParam(1);
  /** Context time the node was made. */
  readonly madeAt: number;
  started?: { when: number; offset: number; duration: number };
  stoppedAt?: number;
  ended = false;
  onended: (() => void) | null = null;
  constructor(readonly context: FakeAudioContext) {
    super();
    this.madeAt = context.currentTime;
  }
  start(when = 0, offset = 0, duration = Infinity) {
    if (this.started) throw new DOMException('started twice', 'InvalidStateError');
    this.started = { when, offset, duration };
  }
  stop(when = 0) {
    if (!this.started || this.ended) throw new DOMException('cannot stop', 'InvalidStateError');
    this.stoppedAt = when;
  }
  /** Context time the source falls silent on its own or by its stop. */
  get endsAt(): number {
    if (!this.started) return Infinity;
    const { when, duration } = this.started;
    const natural = when + duration / this.playbackRate.value;
    return Math.min(natural, this.stoppedAt ?? Infinity);
  }
}

export class FakeAudioContext extends EventTarget {
  state: AudioContextState = 'suspended';
  readonly sampleRate: number;
  baseLatency = 0.005;
  outputLatency = 0.02;
  readonly destination = new FakeNode();
  readonly sources: FakeSource[] = [];
  readonly gains: FakeGain[] = [];
  audioWorklet: unknown = {};
  /** Makes `resume` fail. */
  refuseResume = false;
  /** Gives every new gain a parameter that refuses values set inside a running curve. */
  strictParams = false;
  /**
   * Ends only the sources the output still pulls, as the engines do: a source cut off from the
   * destination never reaches its stop, never fires "ended", and the context keeps it for good.
   */
  pullOnly = false;
  private readonly epoch = Date.now();
  constructor(sampleRate = 48000) {
    super();
    this.sampleRate = sampleRate;
  }
  get currentTime(): number {
    return (Date.now() - this.epoch) / 1000;
  }
  async resume(): Promise<void> {
    if (this.refuseResume) throw new DOMException('not allowed', 'NotAllowedError');
    this.setState('running');
  }
  async suspend(): Promise<void> {
    this.setState('suspended');
  }
  setState(state: AudioContextState): void {
    if (this.state === state) return;
    this.state = state;
    this.dispatchEvent(new Event('statechange'));
  }
  createGain(): GainNode {
    const gain = new FakeGain();
    gain.gain.strict = this.strictParams;
    this.gains.push(gain);
    return gain as unknown as GainNode;
  }
  createBufferSource(): AudioBufferSourceNode {
    const source = new FakeSource(this);
    this.sources.push(source);
    return source as unknown as AudioBufferSourceNode;
  }
  createDynamicsCompressor(): DynamicsCompressorNode {
    const node = Object.assign(new FakeNode(), {
      threshold: new FakeParam(-24),
      knee: new FakeParam(30),
      ratio: new FakeParam(12),
      attack: new FakeParam(0.003),
      release: new FakeParam(0.25),
    });
    return node as unknown as DynamicsCompressorNode;
  }
  createBuffer(channels: number, length: number, rate: number): AudioBuffer {
    return new FakeAudioBuffer(channels, length, rate) as unknown as AudioBuffer;
  }
  /** Fires "ended" on every source that has fallen silent by now. */
  endSources(): void {
    const now = this.currentTime;
    for (const s of this.sources) {
      if (!s.ended && s.started && s.endsAt <= now && (!this.pullOnly || this.pulls(s))) {
        s.ended = true;
        s.onended?.();
      }
    }
  }
  /** Whether a path of connections leads from `node` to the destination. */
  pulls(node: FakeNode): boolean {
    const seen = new Set<unknown>();
    const walk = (n: unknown): boolean => {
      if (n === this.destination) return true;
      if (seen.has(n) || !(n instanceof FakeNode)) return false;
      seen.add(n);
      return [...n.outputs].some(walk);
    };
    return walk(node);
  }
  async close(): Promise<void> {
    this.setState('closed');
  }
}

/** A buffer of `seconds` at `rate` whose every sample is `value` (2 channels). */
export function constantBuffer(seconds: number, rate = 48000, value = 0.5): AudioBuffer {
  const buffer = new FakeAudioBuffer(2, Math.round(seconds * rate), rate);
  buffer.channels.forEach((c) => c.fill(value));
  return buffer as unknown as AudioBuffer;
}

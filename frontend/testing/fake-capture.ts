// Test doubles for audio capture: a context whose clock the test sets, with stream sources, channel
// splitters and analysers that play what the test gives them, tracks and streams with the events the
// input listens to, media devices whose answers the test releases by hand, and timers the test fires
// by hand.
import { FakeAudioContext, FakeNode } from './fake-audio-graph';

export class FakeTrack extends EventTarget {
  stopped = false;
  muted = false;
  constructor(
    readonly label = '',
    private readonly settings: MediaTrackSettings = { channelCount: 2 },
  ) {
    super();
  }
  stop() {
    this.stopped = true;
  }
  getSettings(): MediaTrackSettings {
    return this.settings;
  }
}

export class FakeStream {
  constructor(readonly track: FakeTrack) {}
  getTracks() {
    return [this.track];
  }
  getAudioTracks() {
    return [this.track];
  }
}

/** An analyser whose newest samples are the end of `signal` (zeros before it). */
export class FakeAnalyser extends FakeNode {
  fftSize = 2048;
  signal = new Float32Array(0);
  /** Makes reading fail. */
  broken = false;
  getFloatTimeDomainData(into: Float32Array) {
    if (this.broken) throw new DOMException('gone', 'InvalidStateError');
    into.fill(0);
    const tail = this.signal.subarray(Math.max(0, this.signal.length - into.length));
    into.set(tail, into.length - tail.length);
  }
}

/** A channel splitter that remembers which output feeds which node. */
export class FakeSplitter extends FakeNode {
  readonly channelOutputs = new Map<unknown, number>();
  constructor(readonly numberOfOutputs: number) {
    super();
  }
  override connect<T>(node: T, output = 0): T {
    this.channelOutputs.set(node, output);
    return super.connect(node);
  }
}

export class FakeCaptureContext extends FakeAudioContext {
  closed = false;
  /** The context's time while the test sets it; the wall clock's otherwise. */
  clock: number | null = null;
  readonly splitters: FakeSplitter[] = [];
  readonly analysers: FakeAnalyser[] = [];
  readonly streamSources: FakeNode[] = [];
  override get currentTime(): number {
    return this.clock ?? super.currentTime;
  }
  createMediaStreamSource(): MediaStreamAudioSourceNode {
    const source = new FakeNode();
    this.streamSources.push(source);
    return source as unknown as MediaStreamAudioSourceNode;
  }
  createChannelSplitter(outputs = 6): ChannelSplitterNode {
    const splitter = new FakeSplitter(outputs);
    this.splitters.push(splitter);
    return splitter as unknown as ChannelSplitterNode;
  }
  createAnalyser(): AnalyserNode {
    const analyser = new FakeAnalyser();
    this.analysers.push(analyser);
    return analyser as unknown as AnalyserNode;
  }
  suspended = 0;
  override async suspend(): Promise<void> {
    this.suspended++;
    this.setState('suspended');
  }
  override async close(): Promise<void> {
    this.closed = true;
    await super.close();
  }
}

interface Pending {
  constraints: MediaStreamConstraints;
  resolve(stream: FakeStream): void;
  reject(error: unknown): void;
}

/** getUserMedia calls wait until the test answers them. */
export class FakeMediaDevices extends EventTarget {
  readonly requests: Pending[] = [];
  devices: Array<Pick<MediaDeviceInfo, 'kind' | 'deviceId' | 'label'>> = [];
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream> {
    return new Promise((resolve, reject) => {
      this.requests.push({ constraints, resolve: (s) => resolve(s as unknown as MediaStream), reject });
    });
  }
  async enumerateDevices(): Promise<MediaDeviceInfo[]> {
    return this.devices as MediaDeviceInfo[];
  }
  /** The device id the request asked for exactly, or '' for the default. */
  static deviceOf(request: Pending): string {
    const audio = request.constraints.audio as MediaTrackConstraints;
    return ((audio.deviceId as ConstrainDOMStringParameters | undefined)?.exact as string | undefined) ?? '';
  }
}

export class ManualTimers {
  private next = 1;
  readonly pending = new Map<number, { handler: () => void; ms: number }>();
  setTimeout = (handler: () => void, ms: number) => {
    const id = this.next++;
    this.pending.set(id, { handler, ms });
    return id;
  };
  clearTimeout = (id: number) => {
    this.pending.delete(id);
  };
  /** Fires every pending timer of the given length. */
  fire(ms: number) {
    this.fireWhere((timerMs) => timerMs === ms);
  }
  /** Fires every pending timer shorter than `ms`. */
  fireShorterThan(ms: number) {
    this.fireWhere((timerMs) => timerMs < ms);
  }
  private fireWhere(chosen: (ms: number) => boolean) {
    for (const [id, timer] of [...this.pending]) {
      if (!chosen(timer.ms)) continue;
      this.pending.delete(id);
      timer.handler();
    }
  }
}

export function domException(name: string): DOMException {
  return new DOMException(name, name);
}

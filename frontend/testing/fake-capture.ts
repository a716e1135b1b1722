// Test doubles for audio capture: a context that loads worklet modules and makes stream sources,
// tracks and streams with the events the input listens to, media devices whose answers the test
// releases by hand, and timers the test fires by hand.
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

export class FakeCaptureContext extends FakeAudioContext {
  closed = false;
  readonly modules: string[] = [];
  failModule = false;
  override audioWorklet: unknown = {
    addModule: async (url: string) => {
      if (this.failModule) throw new Error('module failed');
      this.modules.push(url);
    },
  };
  createMediaStreamSource(): MediaStreamAudioSourceNode {
    return new FakeNode() as unknown as MediaStreamAudioSourceNode;
  }
  suspended = 0;
  async suspend(): Promise<void> {
    this.suspended++;
    this.setState('suspended');
  }
  override async close(): Promise<void> {
    this.closed = true;
    await super.close();
  }
}

/** A probe node: its port's handler receives what the test posts. */
export class FakeProbeNode extends FakeNode {
  readonly port: { onmessage: ((event: MessageEvent) => void) | null } = { onmessage: null };
  private readonly events = new EventTarget();
  addEventListener(type: string, listener: EventListener) {
    this.events.addEventListener(type, listener);
  }
  dispatch(type: string) {
    this.events.dispatchEvent(new Event(type));
  }
  post(data: unknown) {
    this.port.onmessage?.({ data } as MessageEvent);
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
    for (const [id, timer] of [...this.pending]) {
      if (timer.ms !== ms) continue;
      this.pending.delete(id);
      timer.handler();
    }
  }
}

export function domException(name: string): DOMException {
  return new DOMException(name, name);
}

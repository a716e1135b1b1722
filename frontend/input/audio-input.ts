// The one audio input: opens the capture stream into an AudioContext of its own with a trim stage,
// the software monitor (the mixer's input strip) and the input probe, drives the readouts and the
// tuner from the probe's reports, notices a device that is gone, and owns the two Record buttons.
import { dbToGain } from '../model/mixer-state';
import { bindText, pickText, type TextPair } from '../text/text';
import { startInputProbe, type InputProbe, type InputReport } from './input-probe';
import type { InputReadouts } from './input-readouts';

/** Local-storage key of the chosen device, and the document event sent when the monitor comes or goes. */
export const inputKey = 'vel-kor-input';
export const inputEvent = 'vel-kor-input';

const quietOpenMs = 4000;
const openMs = 20_000;
/** How long an open waits for a suspended context to resume before it marks it suspended at boot. */
const resumeWaitMs = 1200;
/** Time constant of the trim and monitor glides, seconds. */
const glideSeconds = 0.008;

const texts = {
  disabled: ['Wejście wyłączone.', 'Input disabled.'],
  requiresHttps: ['Wejście audio wymaga HTTPS albo lokalnego adresu oraz zgodnej przeglądarki.', 'Audio input requires HTTPS or localhost and a compatible browser.'],
  connecting: ['Łączenie…', 'Connecting…'],
  waiting: ['Oczekuję na dostęp do wejścia…', 'Waiting for input permission…'],
  clickHint: ['Kliknij dowolne miejsce lub wybierz interfejs, aby aktywować nasłuch.', 'Click anywhere or choose an interface to activate continuous listening.'],
  timedOut: ['Upłynął czas oczekiwania na wejście audio. Sprawdź zgodę i spróbuj ponownie.', 'Audio input timed out. Check permissions and try again.'],
  noWorklet: ['Ta przeglądarka nie udostępnia AudioWorklet.', 'This browser does not support AudioWorklet.'],
  noPermission: ['Brak zgody na dostęp do wejścia audio. Sprawdź uprawnienia systemowe.', 'The browser does not have permission to use audio input.'],
  couldNotOpen: ['Nie udało się uruchomić wejścia audio. Sprawdź urządzenie i spróbuj ponownie.', 'Could not open audio input. Check your device and try again.'],
  interrupted: ['Pomiar przerwany. Uruchom sprawdzanie wejścia ponownie.', 'Measurement interrupted. Start the input test again.'],
  disconnected: ['Wejście odłączone. Sprawdź połączenie i spróbuj ponownie.', 'Input disconnected. Check the connection and try again.'],
  suspended: ['Wejście zostało wstrzymane. Uruchom je ponownie.', 'Input suspended. Start it again.'],
  defaultInput: ['Domyślne wejście', 'Default input'],
  processing: [' · obróbka dźwięku aktywna', ' · audio processing active'],
  record: ['Nagrywaj', 'Record'],
  pending: ['Łączenie wejścia…', 'Connecting input…'],
  live: ['Zatrzymaj nagrywanie', 'Stop recording'],
  takeLive: ['Nagrywanie aktywne - zagraj teraz lub z utworem', 'Recording active - play now or along with the track'],
  takeOff: ['Włącz Nagrywaj, aby zapisywać grane nuty', 'Press Record to capture played notes'],
} satisfies Record<string, TextPair>;

/** The tuner's idle texts after a close: with an error, and without. */
export const noSignalText: TextPair = ['Brak sygnału', 'No signal'];
export const checkAudioText: TextPair = ['Sprawdź Audio', 'Check Audio'];

/** The detector display every report and every mute change goes to. */
export interface TunerDisplay {
  showTunerReading(report?: InputReport, muted?: boolean, delaySeconds?: number): void;
  /** No pitch; the text says why. */
  showTunerIdle(text: TextPair): void;
}

export interface InputElements {
  status: Element;
  muted: HTMLElement;
  inputToggle: Element;
  tunerToggle: Element;
  takeMessage: Element;
  device: HTMLSelectElement;
}

export type InputMediaDevices = Pick<MediaDevices, 'getUserMedia'> &
  Partial<Pick<MediaDevices, 'enumerateDevices' | 'addEventListener' | 'removeEventListener'>>;

export interface AudioInputOptions {
  elements: InputElements;
  readouts: InputReadouts;
  tuner: TunerDisplay;
  /** Absent where the page cannot capture. */
  mediaDevices: InputMediaDevices | undefined;
  createContext: (() => AudioContext) | undefined;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  /** Receives the `vel-kor-input` event. */
  events: EventTarget;
  setRecording(on: boolean): void;
  isRecording(): boolean;
  setTimeout(handler: () => void, ms: number): number;
  clearTimeout(id: number): void;
}

export interface AudioInput {
  openInput(quiet?: boolean): Promise<boolean>;
  closeInput(message?: TextPair, isError?: boolean): void;
  hasMonitor(): boolean;
  setMonitor(audible: boolean, trimDb: number): void;
  stopRecording(): void;
  toggleRecording(): Promise<void>;
  listInputDevices(): Promise<void>;
  chooseDevice(id: string): Promise<void>;
  /** A pointer down, click or key down anywhere on the page. */
  gesture(target: EventTarget | null): void;
  showRecordState(): void;
  /** Re-lists the devices after the system's list changed and closes the input when its device is gone. */
  devicesChanged(): Promise<void>;
  /** The context of the input that is open or opening, or null when there is none. */
  context(): AudioContext | null;
  /** Closes an open input. */
  dispose(): void;
}

interface Connection {
  context: AudioContext;
  timer: number;
  stream?: MediaStream;
  track?: MediaStreamTrack;
  /** The nodes of this open, taken out again when it is dropped. */
  nodes: AudioNode[];
  probe?: InputProbe;
  suspendedAtBoot: boolean;
  monitorGain: number;
  trim?: GainNode;
  monitor?: GainNode;
}

type OpenOutcome = 'open' | 'failed' | 'overtaken';

const gestureExempt = ['tuner-toggle', 'input-toggle', 'input-device', 'open-input'];

function isStaleDevice(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name;
  return name === 'OverconstrainedError' || name === 'NotFoundError';
}

export function createAudioInput(options: AudioInputOptions): AudioInput {
  const { elements, readouts, tuner } = options;
  let connection: Connection | null = null;
  let connecting = false;
  let armed = true;
  let deviceGeneration = 0;
  let deviceId = readStoredDevice();

  function readStoredDevice(): string {
    try {
      return options.storage?.getItem(inputKey) ?? '';
    } catch {
      return '';
    }
  }

  function storeDevice(id: string) {
    deviceId = id;
    try {
      options.storage?.setItem(inputKey, id);
    } catch {
      // The choice holds for this page.
    }
  }

  function showInputStatus(text: TextPair, isError: boolean) {
    bindText(elements.status, text);
    if (isError) elements.status.setAttribute('data-error', '');
    else elements.status.removeAttribute('data-error');
  }

  function showRecordState() {
    const recording = options.isRecording();
    const label = connecting && recording ? texts.pending : recording ? texts.live : texts.record;
    bindText(elements.inputToggle, label);
    elements.inputToggle.setAttribute('aria-pressed', String(recording));
    bindText(elements.tunerToggle, label, 'aria-label');
    bindText(elements.tunerToggle, label, 'title');
    elements.tunerToggle.setAttribute('aria-pressed', String(recording));
    if (connecting && recording) elements.tunerToggle.setAttribute('data-connecting', '');
    else elements.tunerToggle.removeAttribute('data-connecting');
    bindText(elements.takeMessage, recording ? texts.takeLive : texts.takeOff);
  }

  function resumeQuietly(context: AudioContext) {
    context.resume().catch(() => {});
  }

  /**
   * Releases what the connection holds and closes its context; it stops being the current one. The
   * engine frees the context's capture pipeline once nothing refers to the context or its nodes.
   */
  function drop(dropped: Connection) {
    if (connection === dropped) connection = null;
    options.clearTimeout(dropped.timer);
    dropped.probe?.stop();
    for (const track of dropped.stream?.getTracks() ?? []) track.stop();
    for (const node of dropped.nodes) node.disconnect();
    dropped.nodes.length = 0;
    dropped.probe = dropped.trim = dropped.monitor = dropped.track = dropped.stream = undefined;
    if (dropped.context.state !== 'closed') dropped.context.close().catch(() => {});
  }

  function watchState(context: AudioContext) {
    context.addEventListener('statechange', () => {
      const current = connection;
      if (current?.context !== context) return;
      if (context.state === 'running') current.suspendedAtBoot = false;
      else if (!current.suspendedAtBoot && current.monitor) closeInput(texts.suspended, false);
    });
  }

  function closeInput(message: TextPair = texts.disabled, isError = false) {
    const dropped = connection;
    const hadMonitor = !!dropped?.monitor;
    connecting = false;
    if (dropped) drop(dropped);
    readouts.hide();
    elements.muted.hidden = true;
    // Recording off resets note confirmation, which ends the practice session.
    options.setRecording(false);
    tuner.showTunerIdle(isError ? checkAudioText : noSignalText);
    showRecordState();
    showInputStatus(message, isError);
    if (hadMonitor) options.events.dispatchEvent(new Event(inputEvent));
  }

  function fail(quiet: boolean, error: unknown, opened: Connection | null) {
    // A quiet open the user has meanwhile asked to record with reports like any other.
    if (quiet && !options.isRecording()) {
      armed = true;
      if (opened) drop(opened);
      connecting = false;
      showRecordState();
      return;
    }
    const refused = (error as { name?: unknown } | null)?.name === 'NotAllowedError';
    closeInput(refused ? texts.noPermission : texts.couldNotOpen, true);
  }

  function constraints(id: string): MediaStreamConstraints {
    return {
      audio: {
        ...(id ? { deviceId: { exact: id } } : {}),
        channelCount: { ideal: 4 },
        echoCancellation: false,
        noiseSuppression: false,
        autoGainControl: false,
      },
    };
  }

  async function requestStream(devices: InputMediaDevices, opened: Connection): Promise<MediaStream> {
    try {
      return await devices.getUserMedia(constraints(deviceId));
    } catch (error) {
      if (!deviceId || !isStaleDevice(error) || connection !== opened) throw error;
      // The stored device is gone: forget it and try the system default once.
      storeDevice('');
      elements.device.value = '';
      elements.device.title = elements.device.selectedOptions[0]?.textContent ?? '';
      return devices.getUserMedia(constraints(''));
    }
  }

  async function open(quiet: boolean): Promise<OpenOutcome> {
    if (connection && !connecting) return 'open';
    const devices = options.mediaDevices;
    if (!devices?.getUserMedia || !options.createContext) {
      if (!quiet) closeInput(texts.requiresHttps, true);
      return 'failed';
    }
    // An earlier open still under way is dropped, its context closed.
    if (connection) drop(connection);
    connecting = true;
    showRecordState();
    if (!quiet) {
      tuner.showTunerIdle(texts.connecting);
      showInputStatus(texts.waiting, false);
    }
    let opened: Connection | null = null;
    try {
      const context = options.createContext();
      watchState(context);
      const current: Connection = { context, timer: 0, nodes: [], suspendedAtBoot: false, monitorGain: 1 };
      opened = current;
      connection = current;
      current.timer = options.setTimeout(
        () => {
          if (connection !== current) return;
          if (quiet && !options.isRecording()) {
            armed = true;
            closeInput(texts.clickHint, false);
          } else closeInput(texts.timedOut, true);
        },
        quiet ? quietOpenMs : openMs,
      );
      // The studio's audio needs AudioWorklet (the player's time stretch runs in one).
      if (!context.audioWorklet) {
        closeInput(texts.noWorklet, !quiet);
        return 'failed';
      }
      const resumed = context.resume().catch(() => {});
      const stream = await requestStream(devices, current);
      if (connection !== current) {
        for (const track of stream.getTracks()) track.stop();
        return 'overtaken';
      }
      current.stream = stream;
      if (context.state === 'suspended') {
        await Promise.race([resumed, new Promise<void>((resolve) => options.setTimeout(resolve, resumeWaitMs))]);
        if ((context.state as AudioContextState) === 'suspended') current.suspendedAtBoot = true;
        if (connection !== current) return 'overtaken';
      }
      connecting = false;
      armed = false;
      startProbe(current, stream);
      options.clearTimeout(current.timer);
      void listInputDevices();
      return 'open';
    } catch (error) {
      if (opened && connection !== opened) return 'overtaken';
      fail(quiet, error, opened);
      return 'failed';
    }
  }

  function startProbe(current: Connection, stream: MediaStream) {
    const { context } = current;
    const track = stream.getAudioTracks()[0];
    current.track = track;
    track?.addEventListener('ended', () => {
      if (connection === current) closeInput(texts.disconnected, true);
    });
    resumeQuietly(context);

    readouts.show(context);
    const settings = track?.getSettings() ?? {};
    const processing = !!(settings.echoCancellation || settings.noiseSuppression || settings.autoGainControl);
    const rate = `${context.sampleRate / 1000} kHz`;
    const label: TextPair = track?.label ? [track.label, track.label] : texts.defaultInput;
    tuner.showTunerIdle(noSignalText);
    showRecordState();
    showInputStatus(
      [`${label[0]} · ${rate}${processing ? texts.processing[0] : ''}`, `${label[1]} · ${rate}${processing ? texts.processing[1] : ''}`],
      false,
    );
    if (track) {
      const showMute = () => {
        if (connection !== current) return;
        elements.muted.hidden = !track.muted;
        tuner.showTunerReading(undefined, track.muted);
      };
      showMute();
      track.addEventListener('mute', showMute);
      track.addEventListener('unmute', showMute);
    }

    const source = context.createMediaStreamSource(stream);
    const trim = context.createGain();
    trim.gain.value = 1;
    const monitor = context.createGain();
    monitor.gain.value = 0;
    // Mixed down to one channel; the gain below restores the level a multi-channel interface loses.
    monitor.channelCount = 1;
    monitor.channelCountMode = 'explicit';
    source.connect(trim);
    trim.connect(monitor);
    monitor.connect(context.destination);
    current.nodes.push(source, trim, monitor);
    const channels = settings.channelCount ?? source.channelCount ?? 2;
    current.monitorGain = Math.min(2, Math.max(1, Math.max(1, channels) / 2));
    // Two channels at least, so that a stereo signal is read whole whatever the track reports.
    current.probe = startInputProbe(
      context,
      trim,
      Math.max(2, channels),
      options,
      (report) => watchProbe(current, report),
      () => {
        if (connection === current) closeInput(texts.interrupted, true);
      },
    );
    current.trim = trim;
    current.monitor = monitor;
    options.events.dispatchEvent(new Event(inputEvent));
  }

  function watchProbe(current: Connection, report: InputReport) {
    if (connection !== current) return;
    const delay = Math.max(0, current.context.currentTime - report.endTime);
    readouts.report(report.rms, report.blockTime, delay);
    tuner.showTunerReading(report, current.track?.muted ?? false, delay);
  }

  /** The system's devices, or nothing when they cannot be listed or a newer listing has begun. */
  async function enumerateDevices(): Promise<MediaDeviceInfo[] | undefined> {
    const enumerate = options.mediaDevices?.enumerateDevices;
    if (!enumerate) return undefined;
    const generation = ++deviceGeneration;
    let devices: MediaDeviceInfo[];
    try {
      devices = await enumerate.call(options.mediaDevices);
    } catch {
      return undefined;
    }
    return generation === deviceGeneration ? devices : undefined;
  }

  async function listInputDevices() {
    showDevices(await enumerateDevices());
  }

  function showDevices(devices: MediaDeviceInfo[] | undefined) {
    if (!devices) return;
    const select = elements.device;
    while (select.options.length > 1) select.remove(1);
    let n = 0;
    let storedListed = false;
    for (const device of devices) {
      if (device.kind !== 'audioinput' || !device.deviceId || device.deviceId === 'default') continue;
      n += 1;
      const option = select.ownerDocument.createElement('option');
      option.value = device.deviceId;
      option.textContent = device.label || pickText([`Wejście ${n}`, `Input ${n}`]);
      select.append(option);
      if (device.deviceId === deviceId) storedListed = true;
    }
    select.value = storedListed ? deviceId : '';
    select.title = select.selectedOptions[0]?.textContent ?? '';
  }

  // A device taken away (a USB interface unplugged, a system source unloaded) may leave its track
  // live and silent with no "ended" or "mute": only the device list says that it is gone.
  async function devicesChanged() {
    const current = connecting ? null : connection;
    const devices = await enumerateDevices();
    showDevices(devices);
    if (!devices || connecting || !current || connection !== current) return;
    const id = current.track?.getSettings().deviceId;
    if (!id || id === 'default') return;
    if (!devices.some((device) => device.kind === 'audioinput' && device.deviceId === id)) {
      closeInput(texts.disconnected, true);
    }
  }

  async function openForRecording() {
    if ((await open(false)) === 'failed') options.setRecording(false);
  }

  return {
    openInput: async (quiet = false) => (await open(quiet)) === 'open',
    closeInput,
    hasMonitor: () => !!connection?.monitor,
    setMonitor(audible, trimDb) {
      const current = connection;
      if (!current?.trim || !current.monitor) return;
      const now = current.context.currentTime;
      current.trim.gain.setTargetAtTime(dbToGain(trimDb), now, glideSeconds);
      current.monitor.gain.setTargetAtTime(audible ? current.monitorGain : 0, now, glideSeconds);
    },
    stopRecording() {
      options.setRecording(false);
      showRecordState();
    },
    async toggleRecording() {
      if (options.isRecording()) {
        options.setRecording(false);
        showRecordState();
        return;
      }
      options.setRecording(true);
      showRecordState();
      if (connection) resumeQuietly(connection.context);
      else await openForRecording();
      showRecordState();
    },
    listInputDevices,
    async chooseDevice(id) {
      storeDevice(id);
      elements.device.title = elements.device.selectedOptions[0]?.textContent ?? '';
      const wasRecording = options.isRecording();
      if (connection) closeInput();
      if (wasRecording) options.setRecording(true);
      await openForRecording();
      showRecordState();
    },
    gesture(target) {
      const element = target as Element | null;
      if (gestureExempt.some((id) => element?.closest?.(`#${id}`))) return;
      if (armed && !connection) {
        armed = false;
        void open(true);
      } else if (connection?.context.state === 'suspended') resumeQuietly(connection.context);
    },
    showRecordState,
    devicesChanged,
    context: () => connection?.context ?? null,
    dispose() {
      if (connection) closeInput();
    },
  };
}

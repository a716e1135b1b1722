// Builds the audio input, tuner, note confirmation and practice log and wires their controls: the
// two Record buttons, the input and practice dialogs, the device choice, the first gesture, page
// hide and language switches.
import { createAudioInput, type InputMediaDevices } from '../input/audio-input';
import { probeName } from '../input/input-probe.worklet';
import probeUrl from '../input/input-probe.worklet.ts?worker&url';
import { createInputReadouts } from '../input/input-readouts';
import { NoteConfirmation } from '../input/note-confirmation';
import { createPracticeLog, type PracticeLog } from '../input/practice-log';
import { createPracticeStore } from '../input/practice-store';
import { createTuner } from './views/tuner';
import { createPracticePanel } from './views/practice-panel';
import { languageEvent } from '../text/text';

export interface InputServices {
  mediaDevices: InputMediaDevices | undefined;
  /** A new capture context per open; absent without Web Audio. */
  createContext: (() => AudioContext) | undefined;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  indexedDB: IDBFactory | undefined;
  randomUUID: (() => string) | undefined;
  /** Page clock, milliseconds (performance.now). */
  now(): number;
  pixelRatio(): number;
}

export interface StudioInput {
  stopRecording(): void;
  setMonitor(audible: boolean, trimDb: number): void;
  hasMonitor(): boolean;
  setPracticeHooks: PracticeLog['setPracticeHooks'];
  dispose(): void;
}

export function startInput(doc: Document, services: InputServices): StudioInput {
  const byId = <T extends HTMLElement = HTMLElement>(id: string) => doc.getElementById(id) as T;
  const view = doc.defaultView!;

  const confirmation: NoteConfirmation = new NoteConfirmation({
    isRecording: () => log.isRecording(),
    recordPracticeNote: (midi, cents, age) => log.recordPracticeNote(midi, cents, age),
    endPracticeSession: () => log.endSession(),
    now: () => services.now() / 1000,
  });
  const storageWarning = byId('practice-storage');
  const log: PracticeLog = createPracticeLog({
    storage: services.storage,
    store: createPracticeStore(services.indexedDB),
    now: () => Date.now(),
    randomUUID: services.randomUUID,
    resetConfirmation: () => confirmation.resetConfirmation(),
    showStorageWarning: (visible) => (storageWarning.hidden = !visible),
    onNote: (event, session) => panel.noteRecorded(event, session),
  });
  const tuner = createTuner({ tuner: byId('tuner'), note: byId('tuner-note'), cents: byId('tuner-cents') }, (...reading) =>
    confirmation.confirmReading(...reading),
  );
  const input = createAudioInput({
    elements: {
      status: byId('input-status'),
      muted: byId('input-muted'),
      inputToggle: byId('input-toggle'),
      tunerToggle: byId('tuner-toggle'),
      takeMessage: byId('take-message'),
      device: byId<HTMLSelectElement>('input-device'),
    },
    readouts: createInputReadouts({
      readings: byId('input-readings'),
      level: byId<HTMLMeterElement>('input-level'),
      db: byId('input-db'),
      block: byId('input-block'),
      delivery: byId('input-delivery'),
      output: byId('input-output'),
    }),
    tuner,
    mediaDevices: services.mediaDevices,
    createContext: services.createContext,
    createProbeNode: (context) => new AudioWorkletNode(context, probeName, { numberOfOutputs: 1, outputChannelCount: [1] }),
    probeUrl,
    storage: services.storage,
    events: doc,
    setRecording: (on) => log.setRecording(on),
    isRecording: () => log.isRecording(),
    setTimeout: (handler, ms) => view.setTimeout(handler, ms),
    clearTimeout: (id) => view.clearTimeout(id),
  });
  const panel = createPracticePanel(
    {
      panel: byId<HTMLDialogElement>('practice-panel'),
      rows: byId('practice-rows'),
      history: byId('practice-history'),
      empty: byId('practice-empty'),
      help: byId('practice-help'),
      take: byId('practice-take'),
      takeRows: byId('practice-take-rows'),
      takeList: byId('practice-take-list'),
      takeEmpty: byId('practice-take-empty'),
      progress: byId('practice-progress'),
      chart: byId<HTMLCanvasElement>('progress-chart'),
    },
    log,
    services.pixelRatio,
  );

  const controller = new AbortController();
  const listen = (target: EventTarget | undefined | null, type: string, handler: (event: Event) => void, passive = false) =>
    target?.addEventListener(type, handler, { signal: controller.signal, passive });

  for (const id of ['input-toggle', 'tuner-toggle']) listen(byId(id), 'click', () => void input.toggleRecording());
  listen(byId('open-input'), 'click', () => {
    const dialog = byId<HTMLDialogElement>('input-panel');
    if (!dialog.open) dialog.showModal();
    void input.listInputDevices();
    if (!input.context()) void input.openInput(false);
  });
  const deviceSelect = byId<HTMLSelectElement>('input-device');
  listen(deviceSelect, 'change', () => void input.chooseDevice(deviceSelect.value));
  for (const type of ['pointerdown', 'click', 'keydown']) listen(doc, type, (event) => input.gesture(event.target), true);
  listen(view, 'pagehide', () => {
    if (input.context()) input.closeInput();
  });
  listen(doc, languageEvent, () => {
    input.showRecordState();
    void input.listInputDevices();
    panel.languageChanged();
  });
  listen(services.mediaDevices as EventTarget | undefined, 'devicechange', () => void input.listInputDevices());
  listen(byId('open-practice'), 'click', () => panel.open());
  const chartSize = typeof ResizeObserver === 'function' ? new ResizeObserver(() => panel.resized()) : null;
  chartSize?.observe(byId('progress-chart'));

  input.showRecordState();
  void input.listInputDevices();

  return {
    stopRecording: () => input.stopRecording(),
    setMonitor: (audible, trimDb) => input.setMonitor(audible, trimDb),
    hasMonitor: () => input.hasMonitor(),
    setPracticeHooks: (...hooks) => log.setPracticeHooks(...hooks),
    dispose() {
      controller.abort();
      chartSize?.disconnect();
      if (input.context()) input.closeInput();
    },
  };
}

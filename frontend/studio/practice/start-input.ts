// Builds the audio input, tuner, note confirmation and practice log and wires their controls: the
// two Record buttons, the input and practice dialogs, the device choice, the first gesture, page
// hide and language switches.
import { createAudioInput, type InputMediaDevices } from '../../input/audio-input';
import { createInputReadouts } from '../../input/input-readouts';
import { NoteConfirmation } from '../../input/note-confirmation';
import { createPracticeLog, type PracticeLog } from '../../input/practice-log';
import { createPracticeStore } from '../../input/practice-store';
import { languageEvent } from '../../text/text';
import { byId } from '../views/by-id';
import { createPracticePanel } from '../views/practice-panel';
import { createTuner } from '../views/tuner';

/** What the page entry hands the audio input. */
export interface InputServices {
  mediaDevices: InputMediaDevices | undefined;
  /** Makes the page's capture context (system rate, interactive latency); absent without Web Audio. */
  createContext: (() => AudioContext) | undefined;
  indexedDB: IDBFactory | undefined;
  randomUUID: (() => string) | undefined;
}

export interface InputHost extends InputServices {
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  /** Page clock, milliseconds. */
  now(): number;
  pixelRatio(): number;
  observeResize?(elements: Element[], callback: () => void): () => void;
}

export interface StudioInput {
  stopRecording(): void;
  setMonitor(audible: boolean, trimDb: number): void;
  hasMonitor(): boolean;
  setPracticeHooks: PracticeLog['setPracticeHooks'];
  dispose(): void;
}

export function startInput(doc: Document, services: InputHost): StudioInput {
  const view = doc.defaultView!;

  const confirmation: NoteConfirmation = new NoteConfirmation({
    isRecording: () => log.isRecording(),
    recordPracticeNote: (midi, cents, age) => log.recordPracticeNote(midi, cents, age),
    endPracticeSession: () => log.endSession(),
    now: () => services.now() / 1000,
  });
  const storageWarning = byId(doc, 'practice-storage');
  const log: PracticeLog = createPracticeLog({
    storage: services.storage,
    store: createPracticeStore(services.indexedDB),
    now: () => Date.now(),
    randomUUID: services.randomUUID,
    resetConfirmation: () => confirmation.resetConfirmation(),
    showStorageWarning: (visible) => (storageWarning.hidden = !visible),
    onNote: (event, session) => panel.noteRecorded(event, session),
  });
  const tuner = createTuner({ tuner: byId(doc, 'tuner'), note: byId(doc, 'tuner-note'), cents: byId(doc, 'tuner-cents') }, (midi, cents, age, level) =>
    confirmation.confirmReading(midi, cents, age, level),
  );
  const input = createAudioInput({
    elements: {
      status: byId(doc, 'input-status'),
      muted: byId(doc, 'input-muted'),
      inputToggle: byId(doc, 'input-toggle'),
      tunerToggle: byId(doc, 'tuner-toggle'),
      takeMessage: byId(doc, 'take-message'),
      device: byId<HTMLSelectElement>(doc, 'input-device'),
    },
    readouts: createInputReadouts({
      readings: byId(doc, 'input-readings'),
      level: byId<HTMLMeterElement>(doc, 'input-level'),
      db: byId(doc, 'input-db'),
      block: byId(doc, 'input-block'),
      delivery: byId(doc, 'input-delivery'),
      output: byId(doc, 'input-output'),
    }),
    tuner,
    mediaDevices: services.mediaDevices,
    createContext: services.createContext,
    storage: services.storage,
    events: doc,
    setRecording: (on) => log.setRecording(on),
    isRecording: () => log.isRecording(),
    setTimeout: (handler, ms) => view.setTimeout(handler, ms),
    clearTimeout: (id) => view.clearTimeout(id),
  });
  const panel = createPracticePanel(
    {
      panel: byId<HTMLDialogElement>(doc, 'practice-panel'),
      rows: byId(doc, 'practice-rows'),
      history: byId(doc, 'practice-history'),
      empty: byId(doc, 'practice-empty'),
      help: byId(doc, 'practice-help'),
      take: byId(doc, 'practice-take'),
      takeRows: byId(doc, 'practice-take-rows'),
      takeList: byId(doc, 'practice-take-list'),
      takeEmpty: byId(doc, 'practice-take-empty'),
      progress: byId(doc, 'practice-progress'),
      chart: byId<HTMLCanvasElement>(doc, 'progress-chart'),
    },
    log,
    services.pixelRatio,
  );

  const controller = new AbortController();
  const listen = (target: EventTarget | undefined | null, type: string, handler: (event: Event) => void, passive = false) =>
    target?.addEventListener(type, handler, { signal: controller.signal, passive });

  for (const id of ['input-toggle', 'tuner-toggle']) listen(byId(doc, id), 'click', () => void input.toggleRecording());
  listen(byId(doc, 'open-input'), 'click', () => {
    const dialog = byId<HTMLDialogElement>(doc, 'input-panel');
    if (!dialog.open) dialog.showModal();
    void input.listInputDevices();
    if (!input.context()) void input.openInput(false);
  });
  const deviceSelect = byId<HTMLSelectElement>(doc, 'input-device');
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
  listen(services.mediaDevices as EventTarget | undefined, 'devicechange', () => void input.devicesChanged());
  listen(byId(doc, 'open-practice'), 'click', () => panel.open());
  const stopObserving = services.observeResize?.([byId(doc, 'progress-chart')], () => panel.resized());

  input.showRecordState();
  void input.listInputDevices();

  return {
    stopRecording: () => input.stopRecording(),
    setMonitor: (audible, trimDb) => input.setMonitor(audible, trimDb),
    hasMonitor: () => input.hasMonitor(),
    setPracticeHooks: (...hooks) => log.setPracticeHooks(...hooks),
    dispose() {
      controller.abort();
      stopObserving?.();
      input.dispose();
    },
  };
}

// The page's entry. Its top-level steps run once the document is parsed, in a fixed order:
// the bridge to the host, then the language (so every view builds its texts in it), then the
// views, workers and the studio controller, and last the layout, tooltips, about and notices wiring.
// It is the one place that makes the page's audio context, workers, bridge, storage and clock.
import './styles/base.css';
import { connectToHost } from './bridge/invoke';
import { importMidiBassline } from './import/midi-bassline';
import { loadNativeFade } from './playback/playback-fade';
import { decodeForAnalysis } from './import/decode-for-analysis';
import { usePageBytesWorker } from './dsp/off-thread-bytes';
import { nextPaintedTurn } from './dsp/page-slices';
import { pickAndReadFile, saveProjectFile } from './project/host-files';
import { createSeparationEngine } from './separation/separation-engine';
import { findSeparationControls, startSeparationSettings } from './separation/separation-settings';
import { startPageServices } from './studio/page-services';
import { showRecoveryNotice } from './studio/session/recovery-notice';
import { startLayout } from './studio/layout/start-layout';
import { startStudio } from './studio/start-studio';
import { startLanguage, type LanguageStorage } from './text/text';

// Reading window.localStorage itself throws where storage is disabled; the page then runs in
// English and a language switch lasts only for this page.
function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const bridge = connectToHost(window as unknown as Parameters<typeof connectToHost>[0]);
const storage = pageStorage();
startLanguage(document, storage as LanguageStorage | null);

// The player's fade curve comes from the host once; until it arrives (or if it never does) the
// linear curves serve.
void loadNativeFade(bridge.invoke);
// Fresh memory for separations and analyses is mapped by a worker of its own, started on first use.
if (typeof Worker !== 'undefined') {
  usePageBytesWorker(() => new Worker(new URL('./dsp/off-thread-bytes.worker.ts', import.meta.url), { type: 'module' }));
}
// The audio context, the player and the workers start with the page; the studio controller takes them.
const { context, player, transcription, midiReader } = startPageServices(
  window,
  document.getElementById('audio') as HTMLMediaElement,
  () => performance.now(),
);
const separationControls = findSeparationControls(document);
const separation = separationControls ? startSeparationSettings(separationControls, storage, true) : null;

startStudio({
  doc: document,
  win: window,
  player,
  ...(context ? { createBuffer: (channels: number, length: number, rate: number) => context.createBuffer(channels, length, rate) } : {}),
  transcription,
  importMidi: (file) => importMidiBassline(file, midiReader),
  pickFile: (role, picked) => pickAndReadFile(bridge.invoke, role, picked),
  storage,
  setSeparationMode: (mode) => separation?.setSeparationMode(mode),
  setSeparationBusy: (busy) => separation?.setSeparationBusy(busy),
  clearTimer: (handle) => window.clearTimeout(handle),
  input: {
    mediaDevices: navigator.mediaDevices,
    // The input's own context at the system's rate: capture is not resampled.
    createContext: window.AudioContext ? () => new AudioContext({ latencyHint: 'interactive' }) : undefined,
    indexedDB: window.indexedDB,
    randomUUID: typeof crypto.randomUUID === 'function' ? () => crypto.randomUUID() : undefined,
  },
  flows: {
    settings: separation ?? { effectiveSeparationMode: () => 'dsp', separationModel: () => 'htdemucs' },
    decode: (file, rate) => decodeForAnalysis(file, rate, window),
    decodeAhead: (bytes) => transcription.decodeAhead(bytes),
    createEngine: (model) =>
      createSeparationEngine(model, {
        invoke: bridge.invoke,
        channel: (onmessage) => bridge.channel(onmessage),
        now: () => performance.now(),
      }),
    saveProjectFile: (blob, name) => saveProjectFile(bridge.invoke, blob, name),
    setTimer: (callback, ms) => window.setTimeout(callback, ms),
    afterPaint: () => nextPaintedTurn(),
  },
  now: () => performance.now(),
  requestFrame: (callback) => window.requestAnimationFrame(callback),
  cancelFrame: (handle) => window.cancelAnimationFrame(handle),
  pixelRatio: () => window.devicePixelRatio,
  observeResize: (elements, callback) => {
    const observer = new ResizeObserver(callback);
    for (const element of elements) observer.observe(element);
    return () => observer.disconnect();
  },
});

// Last of the start, so that no view or controller start-up clears it.
showRecoveryNotice(window.location.search, document.getElementById('import-status'));

startLayout({
  doc: document,
  storage,
  matchMedia: (query) => window.matchMedia(query),
  invoke: bridge.invoke,
  fetch: (url, init) => window.fetch(url, init),
});

document.documentElement.dataset.ready = 'true';

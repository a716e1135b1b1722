// The studio's start-up: builds the page's one player, views and controller in a fixed order,
// composes the one `Studio` object from the parts that provide its operations, loads the demo
// phrase and wires the page. Runs once, from the page entry.
import type { TranscriptionClient } from '../analysis/transcription-client';
import type { MidiBassline } from '../import/midi-bassline';
import { highestMidi, lowestMidi, noteName } from '../model/bass-model';
import type { Player } from '../playback/player';
import type { BufferFactory } from '../playback/stem-variants';
import type { ImportRole } from '../project/host-files';
import { languageEvent } from '../text/text';
import { createFileButtons } from './file-buttons';
import { bindFileDrops } from './file-drops';
import { createFrameLoop } from './frame-loop';
import { createGridCapture } from './grid-capture';
import { createImportController } from './import-controller';
import { createLoopHandlers } from './loop-handlers';
import { createMixerControls } from './mixer-controls';
import { createNoteEditor } from './note-editor';
import { applyNoteFilter, createNoteFilterControls } from './note-filter-controls';
import { createNoteReadouts } from './note-readouts';
import { createPracticeExpectation } from './practice-expectation';
import { createRefreshActions } from './refresh-actions';
import { bindResetButton } from './reset-button';
import { createSessionOperations } from './session-operations';
import { createSessionState } from './session-state';
import { createSongTempo } from './song-tempo';
import { startInput, type InputServices } from './start-input';
import { startFlows, type FlowServices } from './start-flows';
import type { Studio } from './studio';
import { createTimelineViews, type StudioViews, type ViewHost } from './studio-views';
import { createTempoControl } from './tempo-control';
import { createTrackFiles, type TrackFiles } from './track-files';
import { createTransport } from './transport';
import { bindTransportKeys } from './transport-keys';
import { byId } from './views/by-id';
import { buildFretboard } from './views/fretboard';
import { createLookAheadOverlay } from './views/look-ahead-overlay';

/** What the page entry hands the studio: the services it made once for the whole page. */
export interface StudioServices extends ViewHost {
  doc: Document;
  /** Window events (drops, pointer releases, focus loss, keys), the confirmation box and timers. */
  win: Pick<Window, 'addEventListener' | 'removeEventListener' | 'confirm' | 'setTimeout' | 'clearTimeout'>;
  /** The page's one player (on the audio context, or on `#audio` without one). */
  player: Player;
  /** Buffers of the page's audio context; absent without one (the media element plays). */
  createBuffer?: BufferFactory;
  transcription: Pick<TranscriptionClient, 'analyseBassTrack' | 'analyseTrack'>;
  importMidi(file: File): Promise<MidiBassline>;
  /** The host's open dialog for a role: the picked file read whole, or null when cancelled. */
  pickFile(role: ImportRole, picked?: (name: string) => void): Promise<File | null>;
  storage: Storage | null;
  setSeparationMode(mode: 'dsp'): void;
  setSeparationBusy(busy: boolean): void;
  clearTimer(handle: number): void;
  input: InputServices;
  /** The separation engine, the song decoder and settings, and the host's project save. */
  flows: Pick<FlowServices, 'settings' | 'decode' | 'decodeAhead' | 'createEngine' | 'saveProjectFile' | 'setTimer'>;
}

export function startStudio(services: StudioServices): Studio {
  const { doc, win, createBuffer, player } = services;
  const session = createSessionState();

  // 1. The player (the page entry made it on #audio), the views the start-up hands out, and the
  // mixer knobs.
  const { loops, timeline } = createTimelineViews(doc, services);
  const tracks = createTrackFiles({
    transcription: services.transcription,
    importMidi: services.importMidi,
    player,
    ...(createBuffer ? { createBuffer } : {}),
  });
  const studio = { session, player, ...tracks } as Studio & TrackFiles;

  // ---- Provided by other parts of the studio: each replaces its own lines when it lands. ----
  const { storage, now, pixelRatio, observeResize } = services;
  const input = startInput(doc, { ...services.input, storage, now, pixelRatio, ...(observeResize ? { observeResize } : {}) });
  studio.stopRecording = input.stopRecording;
  studio.setMonitor = input.setMonitor;
  const hasMonitor = input.hasMonitor;
  const registerPracticeHooks = () =>
    input.setPracticeHooks(createPracticeExpectation(studio, byId(doc, 'source-name')), timeline.addTake, timeline.clearTakes);
  // ---- End of the parts provided elsewhere. ----

  const views: Pick<StudioViews, 'loops' | 'timeline'> = { loops, timeline };
  const mixer = createMixerControls({ studio, doc, timeline, hasMonitor });
  Object.assign(studio, { refreshStrips: mixer.refreshStrips, applyMix: mixer.applyMix });
  Object.assign(
    studio,
    startFlows(doc, studio, { ...services.flows, loops, confirm: (q) => win.confirm(q), clearTimer: services.clearTimer }),
  );

  // 2. The practice log's hooks into the session and the timeline's take lane.
  registerPracticeHooks();

  // 3. Note filters and tempo; the look-ahead is bound once the fretboard it draws on exists (4).
  const noteFilters = createNoteFilterControls(doc, services);
  noteFilters.bindNoteFilters((settings) => applyNoteFilter(studio, settings));
  createTempoControl({
    doc,
    player,
    showTempo: () => studio.showTempo(),
    updateFrame: () => studio.updateFrame(),
    timers: { setTimeout: (callback, ms) => win.setTimeout(callback, ms), clearTimeout: (id) => win.clearTimeout(id) },
  });

  // 4. The fretboard and its look-ahead overlay.
  const fretboard = buildFretboard(doc);
  const lookAhead = createLookAheadOverlay(doc, services.storage);
  const frames = createFrameLoop({
    studio,
    views: { fretboard, lookAhead, loops, timeline },
    seek: byId<HTMLInputElement>(doc, 'seek'),
    elapsed: byId(doc, 'elapsed'),
    requestFrame: services.requestFrame,
    cancelFrame: services.cancelFrame,
  });
  studio.updateFrame = frames.updateFrame;
  lookAhead.bindLookAhead(() => frames.updateFrame());

  const readouts = createNoteReadouts(doc, studio, views, frames);
  const tempo = createSongTempo(doc, studio, views);
  const transport = createTransport(doc, studio, views, frames);
  const fileButtons = createFileButtons(doc, {
    studio,
    pickFile: services.pickFile,
    setSeparationMode: services.setSeparationMode,
  });
  Object.assign(
    studio,
    { refreshNotes: readouts.refreshNotes, renderNoteTable: readouts.renderNoteTable },
    { showPlayState: transport.showPlayState, togglePlayback: transport.togglePlayback },
    { stopTransport: transport.stopTransport, seekTo: transport.seekTo },
    { showTempo: tempo.showTempo, setSongBpm: tempo.setSongBpm, applyBeatGrid: tempo.applyBeatGrid },
    { openFilesPanel: fileButtons.openFilesPanel },
    createRefreshActions(doc, studio, { showNoteFilters: noteFilters.showNoteFilters, setSeparationBusy: services.setSeparationBusy }),
    createSessionOperations(doc, { studio, views, ...(createBuffer ? { createBuffer } : {}), clearTimer: services.clearTimer }),
    createImportController(doc, {
      studio,
      tracks,
      clearTimer: services.clearTimer,
    }),
  );

  const grid = createGridCapture({ doc, session, timeline, applyBeatGrid: (beats) => studio.applyBeatGrid(beats) });
  const editor = createNoteEditor({ studio, doc, ...(createBuffer ? { createBuffer } : {}) });
  Object.assign(studio, { setGridCapture: grid.setGridCapture, closeNoteEditor: editor.closeNoteEditor });

  // 5. The note editor's pitch list.
  const pitch = byId<HTMLSelectElement>(doc, 'pitch');
  for (let midi = lowestMidi; midi <= highestMidi; midi++) {
    const option = doc.createElement('option');
    option.value = String(midi);
    option.textContent = noteName(midi);
    pitch.append(option);
  }

  // 6. The demo phrase.
  studio.loadDemo();

  // 7. Buttons, drops and keys.
  transport.bindTransport(win);
  const studioElement = byId(doc, 'studio');
  const loopHandlers = createLoopHandlers(studio, views, frames, () => studioElement.hasAttribute('data-keep-loop-notes'));
  loops.setLoopCommitHandler(loopHandlers.onLoopCommit);
  loops.setLoopJumpHandler(loopHandlers.onLoopJump);
  timeline.setTimelineHandlers(transport.seekTo, transport.seekAndSetLocator, transport.beginScrub, transport.endScrub);
  readouts.bindNoteList();
  fileButtons.bindFileButtons();
  bindFileDrops(win, studio);
  bindResetButton(doc, studio, (question) => win.confirm(question));
  bindTransportKeys(win, doc, {
    togglePlayback: () => studio.togglePlayback(),
    stopTransport: () => studio.stopTransport(),
    capturing: () => session.gridCapture,
    endGridCapture: grid.cancelGridCapture,
    tapBeat: () => grid.addGridTap(player.currentTime),
  });
  doc.addEventListener('vel-kor-input', mixer.inputChanged);
  doc.addEventListener(languageEvent, () => {
    tempo.showTempo();
    studio.refreshStrips();
    studio.refreshNotes();
    studio.showPlayState();
  });
  return studio;
}

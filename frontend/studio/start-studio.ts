// The studio's start-up: builds the page's views, the audio input and the controller's parts in
// dependency order, each part handed the functions it calls, loads the demo phrase and then wires
// the page. Runs once, from the page entry.
import type { TranscriptionClient } from '../analysis/transcription-client';
import type { MidiBassline } from '../import/midi-bassline';
import { highestMidi, lowestMidi, noteName } from '../model/bass-model';
import type { Player } from '../playback/player';
import type { BufferFactory } from '../playback/stem-variants';
import type { ImportRole } from '../project/host-files';
import { languageEvent } from '../text/text';
import { createFileButtons } from './files/file-buttons';
import { bindFileDrops } from './files/file-drops';
import { createFrameLoop } from './transport/frame-loop';
import { createGridCapture } from './transport/grid-capture';
import { createImportController } from './files/import-controller';
import { createLoopHandlers } from './transport/loop-handlers';
import { createMixerControls } from './mixer/mixer-controls';
import { createNoteEditor } from './notes/note-editor';
import { applyNoteFilter, createNoteFilterControls } from './notes/note-filter-controls';
import { createNoteReadouts } from './notes/note-readouts';
import { createPlayerLoading } from './session/player-loading';
import { createPracticeExpectation } from './practice/practice-expectation';
import { createRefreshActions } from './session/refresh-actions';
import { bindResetButton } from './session/reset-button';
import { createSessionOperations } from './session/session-operations';
import { createSeparationPanel } from './separate-bass/separation-panel';
import { createSessionState } from './session/session-state';
import { createSongTempo } from './transport/song-tempo';
import { startInput, type InputServices } from './practice/start-input';
import { startProjectFlows, startSeparationFlow, type FlowServices } from './start-flows';
import type { Studio } from './studio';
import { createTimelineViews, type ViewHost } from './studio-views';
import { createTempoControl } from './transport/tempo-control';
import { createTrackFiles } from './files/track-files';
import { createTransport } from './transport/transport';
import { bindTransportKeys } from './transport/transport-keys';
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
  flows: Pick<FlowServices, 'settings' | 'decode' | 'decodeAhead' | 'createEngine' | 'saveProjectFile' | 'setTimer' | 'afterPaint'>;
}

/** The note editor's pitch list, lowest string to the top of the neck. */
function fillPitchList(doc: Document): void {
  const pitch = byId<HTMLSelectElement>(doc, 'pitch');
  for (let midi = lowestMidi; midi <= highestMidi; midi++) {
    const option = doc.createElement('option');
    option.value = String(midi);
    option.textContent = noteName(midi);
    pitch.append(option);
  }
}

export function startStudio(services: StudioServices): Studio {
  const { doc, win, player, storage, now, pixelRatio, observeResize, clearTimer } = services;
  const buffers = services.createBuffer ? { createBuffer: services.createBuffer } : {};
  const confirm = (question: string) => win.confirm(question);
  const session = createSessionState();

  // The views, the audio input and reading track files.
  const { loops, timeline } = createTimelineViews(doc, services);
  const views = { loops, timeline };
  const input = startInput(doc, { ...services.input, storage, now, pixelRatio, ...(observeResize ? { observeResize } : {}) });
  const { stopRecording, setMonitor } = input;
  const tracks = createTrackFiles({ transcription: services.transcription, importMidi: services.importMidi, player, ...buffers });
  const separationPanel = createSeparationPanel(doc, session, clearTimer);

  // The toolbar and the mixer strips follow the session.
  const noteFilters = createNoteFilterControls(doc, services);
  const { refreshActions } = createRefreshActions(doc, { session }, {
    showNoteFilters: noteFilters.showNoteFilters,
    setSeparationBusy: services.setSeparationBusy,
  });
  const mixer = createMixerControls({
    studio: { session, player, refreshActions, setMonitor },
    doc,
    timeline,
    hasMonitor: input.hasMonitor,
  });
  const { refreshStrips, applyMix } = mixer;
  input.setPracticeHooks(createPracticeExpectation({ session, player }, byId(doc, 'source-name')), timeline.addTake, timeline.clearTakes);

  // What follows the player: the fretboard and its look-ahead, the note readouts, tempo and transport.
  const fretboard = buildFretboard(doc);
  const lookAhead = createLookAheadOverlay(doc, storage);
  const frames = createFrameLoop({
    studio: { session, player },
    views: { fretboard, lookAhead, loops, timeline },
    seek: byId<HTMLInputElement>(doc, 'seek'),
    elapsed: byId(doc, 'elapsed'),
    requestFrame: services.requestFrame,
    cancelFrame: services.cancelFrame,
  });
  const { updateFrame } = frames;
  const readouts = createNoteReadouts(doc, { session, player }, views, frames);
  const { refreshNotes, renderNoteTable } = readouts;
  const tempo = createSongTempo(doc, { session }, views);
  const { showTempo, setSongBpm, applyBeatGrid } = tempo;
  const transport = createTransport(doc, { session, player }, views, frames);
  const { showPlayState, togglePlayback, stopTransport, seekTo } = transport;
  createTempoControl({
    doc,
    player,
    showTempo: () => showTempo(),
    updateFrame: () => updateFrame(),
    timers: { setTimeout: (callback, ms) => win.setTimeout(callback, ms), clearTimeout: (id) => win.clearTimeout(id) },
  });
  lookAhead.bindLookAhead(() => updateFrame());

  // The beat grid, the player's tracks and the note editor.
  const { setGridCapture, addGridTap, cancelGridCapture } = createGridCapture({ doc, session, timeline, applyBeatGrid });
  const { loadPlayer } = createPlayerLoading(doc, { session, player, applyMix, showPlayState });
  const { closeNoteEditor } = createNoteEditor({
    studio: { session, player, refreshNotes, renderNoteTable, updateFrame, loadPlayer },
    doc,
    ...buffers,
  });
  noteFilters.bindNoteFilters((settings) => applyNoteFilter({ session, closeNoteEditor, refreshNotes }, settings));

  // Sessions: a new one, a reset to the demo phrase, the bass track's kick status.
  const { startSession, clearTracks, setBassKicks, loadDemo } = createSessionOperations(doc, {
    studio: {
      session,
      player,
      closeNoteEditor,
      setGridCapture,
      applyBeatGrid,
      refreshNotes,
      setSongBpm,
      loadPlayer,
      refreshStrips,
      stopRecording,
      setMonitor,
    },
    views,
    ...buffers,
    separationPanel,
  });

  // Project files, file imports and the separate-bass flow, each over the ones before it.
  const { openProject, saveProject } = startProjectFlows(
    doc,
    {
      session,
      player,
      analyseTrackFile: tracks.analyseTrackFile,
      setBassKicks,
      setSongBpm,
      startSession,
      applyBeatGrid,
      loadPlayer,
      seekTo,
      refreshStrips,
      refreshActions,
    },
    { loops, saveProjectFile: services.flows.saveProjectFile, separationPanel },
  );
  const { installGuide, installMix, installBacking, importFile } = createImportController(doc, {
    studio: {
      session,
      startSession,
      clearTracks,
      setBassKicks,
      setSongBpm,
      closeNoteEditor,
      refreshNotes,
      loadPlayer,
      refreshStrips,
      stopRecording,
      setMonitor,
      openProject,
    },
    tracks,
    separationPanel,
  });
  const { runSeparation } = startSeparationFlow(
    doc,
    { session, player, ...tracks, installBacking, installGuide, loadPlayer, refreshStrips, refreshActions },
    { ...services.flows, confirm, separationPanel },
  );
  const fileButtons = createFileButtons(doc, {
    studio: { session, refreshActions, importFile, runSeparation, saveProject },
    pickFile: services.pickFile,
    setSeparationMode: services.setSeparationMode,
  });
  const { openFilesPanel } = fileButtons;

  // The demo phrase, once the fretboard and the pitch list exist.
  fillPitchList(doc);
  loadDemo();

  // Buttons, drops and keys.
  transport.bindTransport(win);
  const studioElement = byId(doc, 'studio');
  const keepLoopNotes = () => studioElement.hasAttribute('data-keep-loop-notes');
  const loopHandlers = createLoopHandlers({ session, player, seekTo }, views, frames, keepLoopNotes);
  loops.setLoopCommitHandler(loopHandlers.onLoopCommit);
  loops.setLoopJumpHandler(loopHandlers.onLoopJump);
  timeline.setTimelineHandlers(seekTo, transport.seekAndSetLocator, transport.beginScrub, transport.endScrub);
  readouts.bindNoteList();
  fileButtons.bindFileButtons();
  bindFileDrops(win, { session, importFile });
  bindResetButton(doc, { session, loadDemo }, confirm);
  bindTransportKeys(win, doc, {
    togglePlayback: () => togglePlayback(),
    stopTransport: () => stopTransport(),
    capturing: () => session.gridCapture,
    endGridCapture: cancelGridCapture,
    tapBeat: () => addGridTap(player.currentTime),
  });
  doc.addEventListener('vel-kor-input', mixer.inputChanged);
  doc.addEventListener(languageEvent, () => {
    showTempo();
    refreshStrips();
    refreshNotes();
    showPlayState();
  });

  return {
    session,
    player,
    startSession,
    clearTracks,
    setBassKicks,
    loadDemo,
    loadPlayer,
    refreshActions,
    installGuide,
    installMix,
    installBacking,
    importFile,
    openFilesPanel,
    refreshNotes,
    renderNoteTable,
    updateFrame,
    showPlayState,
    togglePlayback,
    stopTransport,
    showTempo,
    setSongBpm,
    applyBeatGrid,
    setGridCapture,
    seekTo,
    closeNoteEditor,
    refreshStrips,
    applyMix,
    runSeparation,
    saveProject,
    openProject,
    stopRecording,
    setMonitor,
  };
}

// Every way a file enters the session: a bass track (WAV analysed by the transcription worker, or a
// MIDI line rendered by the synth), a full song or a backing. A load takes the next load generation
// and keeps the file controls locked; a load overtaken by a reset, another load or a project open
// changes nothing when it returns.
import type { TranscriptionClient } from '../analysis/transcription-client';
import { undecodableAudioText } from '../import/decode-for-analysis';
import type { MidiBassline } from '../import/midi-bassline';
import type { AnalysisSource } from '../model/analysis-records';
import type { Note } from '../model/bass-model';
import { defaultMixer } from '../model/mixer-state';
import { defaultFilterSettings } from '../model/note-selection';
import type { BufferFactory } from '../playback/stem-variants';
import type { ImportRole } from '../project/host-files';
import { showStatus } from '../text/show-status';
import { pickText, type TextPair } from '../text/text';
import type { GuideTrack, TrackAnalysis } from './session-state';
import type { Studio } from './studio';
import { synthesizeGuide } from './synthesized-guide';
import { byId } from './views/by-id';

export type ImportOperations = Pick<
  Studio,
  'loadBassFile' | 'checkNotesFit' | 'analyseTrackFile' | 'installGuide' | 'installMix' | 'installBacking' | 'importFile'
>;

/** A bass line may end this much after the song it is laid under (rounding of decoded lengths). */
export const notesFitSeconds = 0.002;
/** A backing must last within this of the full song it is added to. */
export const backingMatchSeconds = 0.12;

export const notesPastSongText: TextPair = [
  'Nuty wychodzą poza koniec pełnego utworu. Sprawdź, czy pliki są z tego samego projektu.',
  'Notes extend past the end of the full song. Check that the files are from the same project.',
];
export const backingLengthText: TextPair = [
  'Podkład musi mieć tę samą długość co wczytany miks.',
  'The backing must match the length of the loaded mix.',
];
export const notesReadyText: TextPair = ['Transkrypcja gotowa.', 'Bass notes ready.'];
export const noNotesText: TextPair = [
  'Nie wykryto nut. Możesz uzupełnić transkrypcję ręcznie.',
  'No notes detected. You can enter them manually.',
];
export const mixReadyText: TextPair = [
  'Pełny utwór gotowy. Dodaj WAV lub MIDI z basem, aby zobaczyć wskazówki.',
  'Full song ready. Add a bass WAV or MIDI file to see guidance.',
];
export const readingBassText: TextPair = ['Analizuję ścieżkę basu…', 'Reading the bass track…'];
export const loadingAudioText: TextPair = ['Wczytuję nagranie…', 'Loading audio…'];
export const loadFailedText: TextPair = ['Nie udało się wczytać pliku.', 'Could not load this file.'];

export function isMidiName(name: string): boolean {
  return /\.midi?$/i.test(name);
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : '';
}

export interface ImportControllerDeps {
  studio: Pick<
    Studio,
    | 'session'
    | 'player'
    | 'startSession'
    | 'clearTracks'
    | 'setBassKicks'
    | 'setSongBpm'
    | 'closeNoteEditor'
    | 'refreshNotes'
    | 'loadPlayer'
    | 'refreshStrips'
    | 'stopRecording'
    | 'setMonitor'
    | 'openProject'
  >;
  transcription: Pick<TranscriptionClient, 'analyseBassTrack' | 'analyseTrack'>;
  importMidi(file: File): Promise<MidiBassline>;
  /** Buffers for the synthesized guide's reader; absent without Web Audio. */
  createBuffer?: BufferFactory;
  clearTimer(handle: number): void;
}

export function createImportController(doc: Document, deps: ImportControllerDeps): ImportOperations {
  const { studio, transcription, importMidi, createBuffer, clearTimer } = deps;
  const { session, player } = studio;
  const importStatus = byId(doc, 'import-status');
  const filesStatus = byId(doc, 'files-status');
  const filesPanel = byId<HTMLDialogElement>(doc, 'files-panel');
  const kickControls = byId(doc, 'kick-controls');
  const separationPanel = byId(doc, 'separation-panel');
  const separationFallback = byId(doc, 'separation-fallback');
  const separationStatus = byId(doc, 'separation-status');

  /**
   * The player's reader of a file; a file the engine cannot open reads as undecodable. Opened only
   * once the analysis has taken the file: the reader hands compressed files to the engine's decoder
   * whole, and a file the analysis refuses by its header (three channels, too long) would cost a
   * full decode or end the page's process there.
   */
  async function playClipOf(file: Blob) {
    try {
      return await player.clip(file);
    } catch {
      throw new Error(pickText(undecodableAudioText));
    }
  }

  async function loadBassFile(file: File, source: AnalysisSource = 'stem', kickFile?: File): Promise<GuideTrack> {
    if (isMidiName(file.name)) {
      const line = await importMidi(file);
      const guide: GuideTrack = {
        notes: line.notes,
        duration: line.duration,
        kicks: [],
        synthesized: true,
        ...synthesizeGuide(line.notes, line.duration, createBuffer),
      };
      if (line.bpm !== undefined) guide.bpm = line.bpm;
      return guide;
    }
    const result = await transcription.analyseBassTrack(file, source, kickFile);
    const playClip = await playClipOf(file);
    const guide: GuideTrack = {
      notes: result.notes,
      duration: result.duration,
      clip: file,
      kicks: result.kicks,
      analysis: result.analysis,
      stem: { file, duration: result.duration },
      synthesized: false,
    };
    if (playClip) guide.playClip = playClip;
    if (result.bpm !== undefined) guide.bpm = result.bpm;
    return guide;
  }

  function checkNotesFit(notes: readonly Note[], duration: number): void {
    const end = notes.length > 0 ? notes[notes.length - 1]!.end : 0;
    if (end > duration + notesFitSeconds) throw new Error(pickText(notesPastSongText));
  }

  async function analyseTrackFile(file: File): Promise<TrackAnalysis> {
    const result = await transcription.analyseTrack(file);
    const playClip = await playClipOf(file);
    return playClip ? { ...result, playClip } : { ...result };
  }

  function installGuide(file: File, guide: GuideTrack, resetView = true): void {
    const reference = session.mix ?? session.backing;
    if (reference) {
      checkNotesFit(guide.notes, reference.duration);
    } else {
      session.mixer = defaultMixer();
      studio.stopRecording();
      studio.setMonitor(false, 0);
    }
    session.guideName = file.name;
    session.synthesized = guide.synthesized;
    if (guide.stem) session.stem = guide.stem;
    else delete session.stem;
    session.guide = guide;
    const analysis = guide.analysis;
    if (analysis) {
      session.noteFilter = {
        analysis,
        settings: defaultFilterSettings(analysis.source, analysis.suggestedMaxMidi),
        edits: { removed: [], inserted: [] },
      };
    } else {
      delete session.noteFilter;
    }
    studio.setBassKicks(session.stem?.file, guide.kicks);
    if (reference) {
      if (session.bpm === undefined && guide.bpm !== undefined) studio.setSongBpm(guide.bpm);
      studio.closeNoteEditor();
      session.notes = guide.notes;
      studio.refreshNotes(resetView);
    } else {
      studio.setSongBpm(guide.bpm);
      studio.startSession(file.name, guide.notes, guide.duration, false);
    }
    if (guide.notes.length > 0) {
      showStatus(importStatus, notesReadyText);
      importStatus.setAttribute('data-ready', '');
    } else {
      showStatus(importStatus, noNotesText);
    }
  }

  function installMix(analysis: TrackAnalysis): void {
    session.mix = analysis;
    delete session.backing;
    studio.clearTracks();
    studio.setSongBpm(analysis.bpm);
    kickControls.hidden = true;
    studio.startSession(analysis.file.name, [], analysis.duration, false);
    showStatus(importStatus, mixReadyText);
  }

  function installBacking(analysis: TrackAnalysis): void {
    const mix = session.mix;
    if (mix && Math.abs(mix.duration - analysis.duration) > backingMatchSeconds) {
      throw new Error(pickText(backingLengthText));
    }
    session.backing = analysis;
    if (mix) {
      delete session.kick;
      session.mixer = { ...session.mixer, kickTrim: 0 };
      kickControls.hidden = true;
      return;
    }
    studio.clearTracks();
    studio.setSongBpm(analysis.bpm);
    kickControls.hidden = true;
    studio.startSession(analysis.file.name, [], analysis.duration, false);
  }

  /** Where a load reports: the files dialog while it is open, else the transport. */
  function statusTarget(): HTMLElement {
    return filesPanel.open ? filesStatus : importStatus;
  }

  async function importFile(file: File, role: ImportRole): Promise<void> {
    if (session.busy || session.separation) return;
    clearTimer(session.separationTimer);
    session.separationTimer = 0;
    separationPanel.hidden = true;
    separationFallback.hidden = true;
    if (role === 'project-file') {
      await studio.openProject(file);
      return;
    }
    const generation = ++session.loadGeneration;
    const current = () => session.loadGeneration === generation;
    session.busy = true;
    studio.refreshStrips();
    const progress = statusTarget();
    showStatus(progress, role === 'file' ? readingBassText : loadingAudioText);
    try {
      if (role === 'file') {
        const guide = await loadBassFile(file);
        if (!current()) return;
        installGuide(file, guide);
      } else {
        const analysis = await analyseTrackFile(file);
        if (!current()) return;
        if (role === 'mix-file') installMix(analysis);
        else installBacking(analysis);
        // A backing says nothing of its own when it is installed; the progress text must not stay.
        if (role === 'backing-file' && progress === importStatus) showStatus(importStatus, '');
      }
      studio.loadPlayer();
      showStatus(filesStatus, '');
      showStatus(separationStatus, '');
      if (filesPanel.open) session.filesLoaded = true;
    } catch (error) {
      if (!current()) return;
      const target = statusTarget();
      if (progress !== target) showStatus(progress, '');
      showStatus(target, messageOf(error) || pickText(loadFailedText), true);
    } finally {
      if (current()) {
        session.busy = false;
        studio.refreshStrips();
      }
    }
  }

  return { loadBassFile, checkNotesFit, analyseTrackFile, installGuide, installMix, installBacking, importFile };
}

// Every way a file enters the session: a bass track (WAV analysed by the transcription worker, or a
// MIDI line rendered by the synth), a full song or a backing. A load takes the next load generation
// and keeps the file controls locked; a load overtaken by a reset, another load or a project open
// changes nothing when it returns.
import type { ImportRole } from '../../project/host-files';
import { showStatus } from '../../text/show-status';
import { pickText, type TextPair } from '../../text/text';
import type { GuideTrack, TrackAnalysis } from '../session/session-state';
import type { SeparationPanel } from '../separate-bass/separation-panel';
import type { RefreshOptions, Studio } from '../studio';
import { checkNotesFit } from '../session/track-fit';
import type { TrackFiles } from './track-files';
import { byId } from '../views/by-id';
import {
  backingInstalled,
  filesLoadedInPanel,
  guideInstalled,
  loadEnded,
  loadStarted,
  mixInstalled,
  notesReplaced,
} from '../session/session-transitions';

export type ImportOperations = Pick<Studio, 'installGuide' | 'installMix' | 'installBacking' | 'importFile'>;

/** A backing must last within this of the full song it is added to. */
export const backingMatchSeconds = 0.12;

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

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : '';
}

export interface ImportControllerDeps {
  studio: Pick<
    Studio,
    | 'session'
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
  tracks: TrackFiles;
  separationPanel: Pick<SeparationPanel, 'close' | 'showStatus'>;
}

export function createImportController(doc: Document, deps: ImportControllerDeps): ImportOperations {
  const { studio, tracks, separationPanel } = deps;
  const { session } = studio;
  const importStatus = byId(doc, 'import-status');
  const filesStatus = byId(doc, 'files-status');
  const filesPanel = byId<HTMLDialogElement>(doc, 'files-panel');

  function installGuide(file: File, guide: GuideTrack, resetView = true, refresh: RefreshOptions = {}): void {
    const reference = session.mix ?? session.backing;
    if (reference) checkNotesFit(guide.notes, reference.duration);
    guideInstalled(session, file.name, guide);
    if (!reference) {
      studio.stopRecording();
      studio.setMonitor(false, 0);
    }
    studio.setBassKicks(guide.kicks);
    if (reference) {
      if (session.bpm === undefined && guide.bpm !== undefined) studio.setSongBpm(guide.bpm);
      studio.closeNoteEditor();
      notesReplaced(session, guide.notes);
      studio.refreshNotes(resetView, refresh);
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
    mixInstalled(session, analysis);
    studio.clearTracks();
    studio.setSongBpm(analysis.bpm);
    studio.startSession(analysis.file.name, [], analysis.duration, false);
    showStatus(importStatus, mixReadyText);
  }

  function installBacking(analysis: TrackAnalysis): void {
    const mix = session.mix;
    if (mix && Math.abs(mix.duration - analysis.duration) > backingMatchSeconds) {
      throw new Error(pickText(backingLengthText));
    }
    backingInstalled(session, analysis);
    if (mix) return;
    studio.clearTracks();
    studio.setSongBpm(analysis.bpm);
    studio.startSession(analysis.file.name, [], analysis.duration, false);
  }

  /** Where a load reports: the files dialog while it is open, else the transport. */
  function statusTarget(): HTMLElement {
    return filesPanel.open ? filesStatus : importStatus;
  }

  async function importFile(file: File, role: ImportRole): Promise<void> {
    if (session.busy || session.separation) return;
    separationPanel.close();
    if (role === 'project-file') {
      await studio.openProject(file);
      return;
    }
    const generation = loadStarted(session);
    const current = () => session.loadGeneration === generation;
    studio.refreshStrips();
    const progress = statusTarget();
    showStatus(progress, role === 'file' ? readingBassText : loadingAudioText);
    try {
      if (role === 'file') {
        const guide = await tracks.loadBassFile(file);
        if (!current()) return;
        installGuide(file, guide);
      } else {
        const analysis = await tracks.analyseTrackFile(file);
        if (!current()) return;
        if (role === 'mix-file') installMix(analysis);
        else installBacking(analysis);
        // A backing says nothing of its own when it is installed; the progress text must not stay.
        if (role === 'backing-file' && progress === importStatus) showStatus(importStatus, '');
      }
      studio.loadPlayer();
      showStatus(filesStatus, '');
      separationPanel.showStatus();
      if (filesPanel.open) filesLoadedInPanel(session);
    } catch (error) {
      if (!current()) return;
      const target = statusTarget();
      if (progress !== target) showStatus(progress, '');
      showStatus(target, messageOf(error) || pickText(loadFailedText), true);
    } finally {
      if (current()) {
        loadEnded(session);
        studio.refreshStrips();
      }
    }
  }

  return { installGuide, installMix, installBacking, importFile };
}

// Starting, resetting and loading a practice session: a new session from a track or the demo
// phrase, dropping the bass track, and the kick status of the bass track.
import type { Note } from '../../model/bass-model';
import type { KickHit } from '../../model/kick-records';
import { demoPhrase } from '../../playback/bassline-synth';
import type { BufferFactory } from '../../playback/stem-variants';
import { showStatus } from '../../text/show-status';
import { bindText, setPlainAttribute, setPlainText, type TextPair } from '../../text/text';
import type { Studio } from '../studio';
import type { StudioViews } from '../studio-views';
import type { SeparationPanel } from '../separate-bass/separation-panel';
import { synthesizeGuide } from '../notes/synthesized-guide';
import { byId } from '../views/by-id';
import { formatClock } from '../views/format-clock';
import { bassKicksFound, demoInstalled, sessionReset, sessionStarted, tracksCleared, transportReset } from './session-transitions';

export type SessionOperations = Pick<Studio, 'startSession' | 'clearTracks' | 'setBassKicks' | 'loadDemo'>;

export const demoSeconds = 8;
export const demoBpm = 75;
export const demoName: TextPair = ['Fraza demo', 'Demo phrase'];

export interface SessionOperationDeps {
  studio: Pick<
    Studio,
    | 'session'
    | 'player'
    | 'closeNoteEditor'
    | 'setGridCapture'
    | 'applyBeatGrid'
    | 'refreshNotes'
    | 'setSongBpm'
    | 'loadPlayer'
    | 'refreshStrips'
    | 'stopRecording'
    | 'setMonitor'
  >;
  views: Pick<StudioViews, 'loops' | 'timeline'>;
  /** Buffers for the synthesized guide's reader; absent without Web Audio. */
  createBuffer?: BufferFactory;
  separationPanel: Pick<SeparationPanel, 'close' | 'showStatus'>;
}

export function createSessionOperations(doc: Document, deps: SessionOperationDeps): SessionOperations {
  const { studio, views, createBuffer, separationPanel } = deps;
  const { session, player } = studio;
  const el = {
    seek: byId<HTMLInputElement>(doc, 'seek'),
    sourceName: byId(doc, 'source-name'),
    duration: byId(doc, 'duration'),
    projectStatus: byId(doc, 'project-status'),
    gridSet: byId<HTMLButtonElement>(doc, 'grid-set'),
    kickToggle: byId<HTMLButtonElement>(doc, 'kick-toggle'),
    kickStatus: byId(doc, 'kick-status'),
    importStatus: byId(doc, 'import-status'),
    filesStatus: byId(doc, 'files-status'),
  };

  function startSession(name: string | TextPair, notes: Note[], duration: number, demo: boolean): void {
    studio.closeNoteEditor();
    player.pause();
    transportReset(session);
    views.loops.commitLoop(null);
    studio.setGridCapture(false);
    studio.applyBeatGrid(undefined);
    el.gridSet.disabled = duration <= 0;
    player.currentTime = 0;
    showStatus(el.projectStatus, '');
    setPlainAttribute(el.projectStatus, 'title', '');
    views.timeline.clearTakes();
    sessionStarted(session, notes, duration, demo);
    el.seek.max = String(duration);
    if (typeof name === 'string') setPlainText(el.sourceName, name);
    else bindText(el.sourceName, name);
    setPlainText(el.duration, formatClock(duration));
    studio.refreshNotes(true);
  }

  function setBassKicks(kicks: KickHit[] = []): void {
    bassKicksFound(session, kicks);
    el.kickToggle.disabled = false;
    el.kickToggle.setAttribute('aria-pressed', 'false');
    const count = kicks.length;
    bindText(
      el.kickStatus,
      count > 0
        ? [
            `Wykryto uderzenia stopy (${count}). Analiza nut uwzględnia ich tłumienie.`,
            `Kick hits detected (${count}). The transcription accounts for them.`,
          ]
        : ['Nie wykryto stopy.', 'No kick drum detected.'],
    );
  }

  function clearTracks(): void {
    tracksCleared(session);
    setBassKicks();
    studio.stopRecording();
    studio.setMonitor(false, session.mixer.inputTrim);
  }

  function loadDemo(): void {
    session.separation?.abort();
    separationPanel.close();
    separationPanel.showStatus();
    sessionReset(session);
    clearTracks();
    showStatus(el.importStatus, '');
    showStatus(el.filesStatus, '');
    const notes = demoPhrase.map((note) => ({ ...note }));
    demoInstalled(session, { notes, duration: demoSeconds, kicks: [], synthesized: true, ...synthesizeGuide(notes, demoSeconds, createBuffer) });
    setBassKicks();
    studio.setSongBpm(demoBpm);
    startSession(demoName, notes, demoSeconds, true);
    studio.loadPlayer();
    studio.refreshStrips();
  }

  return { startSession, clearTracks, setBassKicks, loadDemo };
}

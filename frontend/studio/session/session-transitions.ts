// Every change of the practice session, by name: the only code that writes the session's fields.
// The controller, its flows and its controls say what happened; each transition here says what
// that does to the session. What the screen shows follows from the session (refresh-actions.ts).
import type { AnalysisSource } from '../../model/analysis-records';
import type { Note, Position } from '../../model/bass-model';
import type { BeatGrid } from '../../model/beat-grid';
import type { KickHit } from '../../model/kick-records';
import { defaultMixer, type MixerState } from '../../model/mixer-state';
import { defaultFilterSettings, recordEdit, type NoteFilterSettings } from '../../model/note-selection';
import type { LoadedProject } from '../../project/project-document';
import type { GuideTrack, SessionState, TrackAnalysis } from './session-state';

/** A project's tracks, analysed and checked against its length. */
export interface ProjectTracks {
  mix?: TrackAnalysis;
  backing?: TrackAnalysis;
  kick?: TrackAnalysis;
  guide?: GuideTrack;
}

/** A trim of one knob of the mixer. */
export type TrimKey = 'kickTrim' | 'backingTrim' | 'bassTrim' | 'inputTrim';

// ---- Sessions and their tracks. ----

/** The transport of a new session: Stop returns to the start, and no scrub is under way. */
export function transportReset(session: SessionState): void {
  session.locator = 0;
  session.stoppedAtLocator = false;
  delete session.scrubResume;
}

/** A new session over the notes, with no project name. */
export function sessionStarted(session: SessionState, notes: Note[], duration: number, demo: boolean): void {
  session.projectName = '';
  session.demo = demo;
  session.notes = notes;
  session.duration = duration;
}

/** The bass track is dropped, with its stems, note filter and mixer settings. */
export function tracksCleared(session: SessionState): void {
  delete session.guide;
  delete session.stem;
  delete session.noteFilter;
  delete session.kick;
  session.synthesized = false;
  session.guideName = '';
  session.mixer = defaultMixer();
}

/** Back to nothing loaded: any separation and load are overtaken, and every track is dropped. */
export function sessionReset(session: SessionState): void {
  delete session.separation;
  session.separationTimer = 0;
  session.loadGeneration += 1;
  delete session.mix;
  delete session.backing;
  session.busy = false;
  tracksCleared(session);
}

/** The synthesized demo phrase becomes the bass track. */
export function demoInstalled(session: SessionState, guide: GuideTrack): void {
  session.synthesized = true;
  session.guide = guide;
}

/** The kick hits found in the bass track (none for a synthesized one). */
export function bassKicksFound(session: SessionState, kicks: KickHit[]): void {
  session.bassKicks = kicks;
}

/**
 * A bass track becomes the session's, with a fresh note filter when it was analysed. Laid alone
 * (no full song or backing under it), it starts from a fresh mixer.
 */
export function guideInstalled(session: SessionState, name: string, guide: GuideTrack): void {
  if (!session.mix && !session.backing) session.mixer = defaultMixer();
  session.guideName = name;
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
}

/** A full song replaces the song and backing; its bass track is dropped by the new session. */
export function mixInstalled(session: SessionState, mix: TrackAnalysis): void {
  session.mix = mix;
  delete session.backing;
}

/** A backing joins the session; beside a full song it takes the kick stem's place. */
export function backingInstalled(session: SessionState, backing: TrackAnalysis): void {
  session.backing = backing;
  if (session.mix) {
    delete session.kick;
    session.mixer = { ...session.mixer, kickTrim: 0 };
  }
}

/** The separated kick stem joins, and the mixer plays the bass alone over the bass-free backing. */
export function separationAccepted(session: SessionState, kick: TrackAnalysis, bassSource: AnalysisSource | undefined): void {
  session.kick = kick;
  const { solo: _solo, ...kept } = session.mixer;
  session.mixer = { ...kept, backing: false, backingReduced: true, bass: true, kickMuted: bassSource !== 'dsp' };
}

/** An opened project replaces every track, the note filter and the mixer. */
export function projectApplied(session: SessionState, project: LoadedProject, tracks: ProjectTracks): void {
  const bassFile = project.files.bass;
  session.mix = tracks.mix;
  session.backing = tracks.backing;
  session.kick = tracks.kick;
  session.guide = tracks.guide;
  // The opened bass is audio of its own now: a note edit must not re-render it from the notes.
  session.synthesized = false;
  session.noteFilter = project.noteFilter;
  session.guideName = bassFile?.name ?? '';
  session.stem = bassFile && project.stemDuration !== undefined ? { file: bassFile, duration: project.stemDuration } : undefined;
  session.mixer = { ...project.mixer };
}

// ---- Loads, saves and separations under way. ----

/** A file load or project open begins and takes the next generation, which it returns. */
export function loadStarted(session: SessionState): number {
  session.loadGeneration += 1;
  session.busy = true;
  return session.loadGeneration;
}

/** The file controls are locked while the open dialog asks for a file. */
export function pickStarted(session: SessionState): void {
  session.busy = true;
}

/** The load or pick under way ended. */
export function loadEnded(session: SessionState): void {
  session.busy = false;
}

export function filesPanelOpened(session: SessionState): void {
  session.filesLoaded = false;
}

/** A file was installed while the files dialog was open. */
export function filesLoadedInPanel(session: SessionState): void {
  session.filesLoaded = true;
}

export function separationStarted(session: SessionState, controller: AbortController): void {
  session.separation = controller;
}

export function separationEnded(session: SessionState): void {
  session.separation = undefined;
}

/** The separation's finishing stage shows until the timer `handle` fires (0: none). */
export function separationTimerSet(session: SessionState, handle: number): void {
  session.separationTimer = handle;
}

export function savingStarted(session: SessionState): void {
  session.saving = true;
}

export function savingEnded(session: SessionState): void {
  session.saving = false;
}

/** The session was saved or opened as the project file `name`. */
export function projectNamed(session: SessionState, name: string): void {
  session.projectName = name;
}

// ---- Notes, tempo and grid. ----

export function notesReplaced(session: SessionState, notes: Note[]): void {
  session.notes = notes;
}

export function positionsFound(session: SessionState, positions: readonly Readonly<Position>[]): void {
  session.positions = positions;
}

/** A synthesized guide re-rendered after a note edit. */
export function guideResynthesized(session: SessionState, guide: GuideTrack | undefined): void {
  session.guide = guide;
}

/** The note open in the editor; -1 for none or a new note. */
export function noteEditing(session: SessionState, index: number): void {
  session.editing = index;
}

/** A hand edit is kept for the note filter, which puts it back over every later selection. */
export function noteEditRecorded(session: SessionState, oldNote: Note | undefined, newNote: Note | undefined): void {
  if (session.noteFilter) recordEdit(session.noteFilter.edits, oldNote, newNote);
}

export function noteFilterChosen(session: SessionState, settings: NoteFilterSettings): void {
  if (session.noteFilter) session.noteFilter.settings = settings;
}

export function songBpmSet(session: SessionState, bpm: number | undefined): void {
  if (bpm === undefined) delete session.bpm;
  else session.bpm = bpm;
}

export function beatGridSet(session: SessionState, grid: BeatGrid | undefined): void {
  if (grid === undefined) delete session.grid;
  else session.grid = grid;
}

/** Grid capture begins or ends; either way with no taps. */
export function gridCaptureSet(session: Pick<SessionState, 'gridCapture' | 'gridTaps'>, on: boolean): void {
  session.gridCapture = on;
  session.gridTaps = [];
}

export function gridTapped(session: Pick<SessionState, 'gridTaps'>, taps: number[]): void {
  session.gridTaps = taps;
}

// ---- Transport. ----

/** Where Stop returns to. */
export function locatorSet(session: SessionState, t: number): void {
  session.locator = t;
}

/** Play or a seek: the next Stop goes back to the locator. */
export function locatorLeft(session: SessionState): void {
  session.stoppedAtLocator = false;
}

/** Stopped at the locator: the next Stop goes back to the start of the song. */
export function stoppedAtLocator(session: SessionState): void {
  session.stoppedAtLocator = true;
}

export function scrubStarted(session: SessionState, wasPlaying: boolean): void {
  session.scrubResume = wasPlaying;
}

export function scrubEnded(session: SessionState): void {
  delete session.scrubResume;
}

// ---- Mixer. ----

export function mixerTrimmed(session: SessionState, key: TrimKey, db: number): void {
  session.mixer[key] = db;
}

export function mixerChanged(session: SessionState, mixer: MixerState): void {
  session.mixer = mixer;
}

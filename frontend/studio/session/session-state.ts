// The page's one practice session: which tracks are loaded, the notes and their fingering, tempo
// and grid, the mixer, and the flags that keep overtaken asynchronous work from overwriting
// newer work. Only the named transitions of session-transitions.ts write it; everything else reads.
import type { TrackResult } from '../../analysis/transcription-client';
import type { ClipReader } from '../../playback/clip-reader';
import { defaultMixer, type MixerState } from '../../model/mixer-state';
import type { KickHit } from '../../model/kick-records';
import type { BassAnalysis } from '../../model/analysis-records';
import type { Note, Position } from '../../model/bass-model';
import type { BeatGrid } from '../../model/beat-grid';
import type { NoteFilterState } from '../../model/note-selection';

/** A loaded full song, backing or kick stem, with the reader the player plays it through. */
export interface TrackAnalysis extends TrackResult {
  /** Absent where the page plays through the media element (no Web Audio). */
  playClip?: ClipReader;
}

/** The analysed bass WAV of a session. */
export interface BassStem {
  file: File;
  duration: number;
}

/**
 * The session's bass track. A WAV track carries its analysis and stem; a MIDI track, the demo
 * phrase and a guide re-rendered after a note edit are synthesized from notes.
 */
export interface GuideTrack {
  notes: Note[];
  duration: number;
  clip: Blob;
  playClip?: ClipReader;
  kicks: KickHit[];
  bpm?: number;
  analysis?: BassAnalysis;
  stem?: BassStem;
  synthesized: boolean;
  /** The rendered samples of a synthesized guide (16 kHz, those `clip` holds), kept so a note edit renders only what changed. */
  signal?: Float32Array<ArrayBuffer>;
}

export interface SessionState {
  notes: Note[];
  /** Shared and frozen: the fingering search rewrites the list in place after an edit. */
  positions: readonly Readonly<Position>[];
  duration: number;
  bpm?: number;
  grid?: BeatGrid;
  gridCapture: boolean;
  gridTaps: number[];
  mix?: TrackAnalysis;
  backing?: TrackAnalysis;
  /** The separated kick stem; only the separation and project flows set it. */
  kick?: TrackAnalysis;
  guide?: GuideTrack;
  guideName: string;
  stem?: BassStem;
  noteFilter?: NoteFilterState;
  bassKicks: KickHit[];
  synthesized: boolean;
  demo: boolean;
  /** A file load or project open is running. */
  busy: boolean;
  saving: boolean;
  /** Grows with every load, project open and reset; a result is applied only under its own. */
  loadGeneration: number;
  separation?: AbortController;
  separationTimer: number;
  mixer: MixerState;
  /** The note open in the editor; -1 for none or a new note. */
  editing: number;
  /** Where Stop returns to. */
  locator: number;
  stoppedAtLocator: boolean;
  /** The play state before a press on a seek slider. */
  scrubResume?: boolean;
  /** A file was installed while the files dialog was open. */
  filesLoaded: boolean;
  projectName: string;
}

export function createSessionState(): SessionState {
  return {
    notes: [],
    positions: [],
    duration: 0,
    gridCapture: false,
    gridTaps: [],
    guideName: '',
    bassKicks: [],
    synthesized: true,
    demo: true,
    busy: false,
    saving: false,
    loadGeneration: 0,
    separationTimer: 0,
    mixer: defaultMixer(),
    editing: -1,
    locator: 0,
    stoppedAtLocator: false,
    filesLoaded: false,
    projectName: '',
  };
}

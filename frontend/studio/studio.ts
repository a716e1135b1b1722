// The studio controller as its flows see it: the one session, the player, and the operations
// that change them. The controller, the transport, the mixer strips, the separate-bass and
// project flows and the audio input each provide their part; a flow takes only the members it
// uses (a `Pick` of this type), so it can be tested against a small fake.
import type { ImportRole } from '../project/host-files';
import type { Player } from '../playback/player';
import type { KickHit } from '../model/kick-records';
import type { Note } from '../model/bass-model';
import type { BeatGrid } from '../model/beat-grid';
import type { GuideTrack, SessionState, TrackAnalysis } from './session/session-state';
import type { TextPair } from '../text/text';

export interface RefreshOptions {
  /**
   * False leaves the update of the player-following views (cards, fretboard, timeline) to the
   * caller's next step, a load of the player that shows its play state again and so updates them
   * from the notes and positions put in step here: one frame update instead of two.
   */
  updateFrame?: boolean;
}

export interface Studio {
  readonly session: SessionState;
  readonly player: Player;

  // Session and import.
  startSession(name: string | TextPair, notes: Note[], duration: number, demo: boolean): void;
  clearTracks(): void;
  setBassKicks(kicks?: KickHit[]): void;
  loadDemo(): void;
  /** Loads the session's tracks into the player; with `at`, moves it there in the same start. */
  loadPlayer(at?: number): void;
  refreshActions(): void;
  /** `refresh` as `refreshNotes` takes it, for a guide installed beside a track. */
  installGuide(file: File, guide: GuideTrack, resetView?: boolean, refresh?: RefreshOptions): void;
  installMix(analysis: TrackAnalysis): void;
  installBacking(analysis: TrackAnalysis): void;
  importFile(file: File, role: ImportRole): Promise<void>;
  openFilesPanel(): void;

  // Transport, tempo and notes.
  refreshNotes(resetView?: boolean, options?: RefreshOptions): void;
  /** `reveal` puts that note's row in the list's window; `measured` when the list opens. */
  renderNoteTable(options?: { reveal?: number; measured?: boolean }): void;
  updateFrame(follow?: boolean): void;
  showPlayState(): void;
  togglePlayback(): void;
  /** Stop: back to the start mark, and from there to the start of the song. */
  stopTransport(): void;
  showTempo(percent?: number): void;
  setSongBpm(bpm?: number): void;
  applyBeatGrid(grid?: BeatGrid): void;
  setGridCapture(on: boolean): void;
  seekTo(t: number): void;
  closeNoteEditor(): void;

  // Mixer strips.
  refreshStrips(): void;
  applyMix(): void;

  // Separate bass and project files.
  runSeparation(): Promise<void>;
  saveProject(): Promise<void>;
  openProject(file: File): Promise<void>;

  // Audio input.
  stopRecording(): void;
  setMonitor(audible: boolean, trimDb: number): void;
}

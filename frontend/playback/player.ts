// What the studio drives, whichever way the page plays: the Web Audio player or, in an engine
// without Web Audio, the media element. Both are event targets emitting the plain events below.
import type { LoopRange } from '../model/loop';
import type { MixerState } from '../model/mixer-state';
import type { ClipReader } from './clip-reader';
import type { PlayerSources } from './stem-variants';

/** The file the media element plays, or how to get it. */
export type MediaFile = Blob | (() => Blob | undefined) | undefined;

export type PlayerEventName = 'play' | 'pause' | 'ended' | 'error' | 'seeked';

export interface Player extends EventTarget {
  /**
   * New sources (Web Audio) or a new file (`mediaBlob`, media element) of `length` seconds; a
   * function for the file is called only where the media element plays. With `at`, playing goes on
   * from there as after a seek ("seeked" follows), started once for both.
   */
  load(sources: PlayerSources, mediaBlob: MediaFile, length: number, at?: number): void;
  /**
   * While paused, block reads asked for from now on wait until `until` settles or a play begins
   * (Web Audio only).
   */
  holdReads?(until: Promise<unknown>): void;
  /** One reader per Blob at the output's rate; nothing where the media element plays. */
  clip(blob: Blob): Promise<ClipReader | undefined>;
  mix(state: MixerState, bassKickReduced: boolean): void;
  /** Resolves once playing has started; rejects when the output cannot start. */
  play(): Promise<void>;
  pause(): void;
  /** Reading gives `timeAt(0)`; setting seeks. */
  currentTime: number;
  /** The track position heard `lookbackSeconds` ago. */
  timeAt(lookbackSeconds?: number): number;
  setLoop(loop: LoopRange | undefined | null, seekTo?: number): void;
  /** Rejects when a rate other than 1 cannot be had; the rate is then unchanged. */
  setTempo(rate: number): Promise<void>;
  readonly tempo: number;
  readonly paused: boolean;
  readonly seeking: boolean;
  readonly ended: boolean;
  /** Stops everything; the player is unusable afterwards. Idempotent. */
  dispose(): void;
}

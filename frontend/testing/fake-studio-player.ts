// A stand-in for the studio player in controller tests: it keeps a position and a play state,
// records what it was given, and sends the player's events when told to.
import type { LoopRange } from '../model/loop';
import type { MixerState } from '../model/mixer-state';
import type { ClipReader } from '../playback/clip-reader';
import type { PlayerSources } from '../playback/stem-variants';
import type { MediaFile, Player } from '../playback/player';

export interface PlayerLoad {
  sources: PlayerSources;
  media: Blob | undefined;
  length: number;
}

export class FakeStudioPlayer extends EventTarget {
  currentTime = 0;
  paused = true;
  ended = false;
  tempo = 1;
  loads: PlayerLoad[] = [];
  /** What block reads were held for, each with the number of loads made before the hold. */
  holds: { until: Promise<unknown>; loadsBefore: number }[] = [];
  mixes: { state: MixerState; bassKickReduced: boolean }[] = [];
  loops: (LoopRange | null | undefined)[] = [];
  /** What `play` does; a test sets a rejection to see the failure reported. */
  playResult: () => Promise<void> = async () => undefined;
  clipFailure?: Error;

  /** Records the file the media element would get; with `at`, moves there and tells "seeked". */
  load(sources: PlayerSources, media: MediaFile, length: number, at?: number): void {
    this.loads.push({ sources, media: typeof media === 'function' ? media() : media, length });
    if (at === undefined) return;
    this.currentTime = at;
    this.dispatchEvent(new Event('seeked'));
  }
  holdReads(until: Promise<unknown>): void {
    this.holds.push({ until, loadsBefore: this.loads.length });
  }
  mix(state: MixerState, bassKickReduced: boolean): void {
    this.mixes.push({ state, bassKickReduced });
  }
  async play(): Promise<void> {
    this.paused = false;
    this.dispatchEvent(new Event('play'));
    return this.playResult();
  }
  pause(): void {
    if (this.paused) return;
    this.paused = true;
    this.dispatchEvent(new Event('pause'));
  }
  setLoop(loop: LoopRange | null | undefined, seekTo?: number): void {
    this.loops.push(loop);
    if (seekTo !== undefined) this.currentTime = seekTo;
  }
  async clip(blob: Blob): Promise<ClipReader | undefined> {
    if (this.clipFailure) throw this.clipFailure;
    return { read: async () => ({ blob }) as unknown as AudioBuffer };
  }
  asPlayer(): Player {
    return this as unknown as Player;
  }
}

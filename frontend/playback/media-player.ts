// Playback through the page's audio element, for an engine without Web Audio: one file, no
// stems, the loop kept by jumping back on time updates, the tempo by the element's own rate.

import type { LoopRange } from '../model/loop';
import { dbToGain, isAudible, type MixerState } from '../model/mixer-state';
import type { ClipReader } from './clip-reader';
import type { MediaFile, Player, PlayerEventName } from './player';
import type { PlayerSources } from './stem-variants';

export interface ObjectUrls {
  create(blob: Blob): string;
  revoke(url: string): void;
}

const passedOn: PlayerEventName[] = ['play', 'pause', 'error', 'seeked'];

export class MediaPlayer extends EventTarget implements Player {
  private url?: string;
  private length = 0;
  private loop?: LoopRange;
  private rate = 1;
  private readonly urls: ObjectUrls;
  private readonly detach: (() => void)[] = [];

  constructor(
    readonly media: HTMLMediaElement,
    urls?: ObjectUrls,
  ) {
    super();
    this.urls = urls ?? { create: (blob) => URL.createObjectURL(blob), revoke: (url) => URL.revokeObjectURL(url) };
    const listen = (type: string, handler: () => void) => {
      media.addEventListener(type, handler);
      this.detach.push(() => media.removeEventListener(type, handler));
    };
    for (const name of passedOn) listen(name, () => this.emit(name));
    listen('ended', () => this.onEnded());
    listen('timeupdate', () => this.onTimeUpdate());
  }

  /** Only the media file plays here: the element gets a new object URL and the old one is revoked. */
  load(_sources: PlayerSources, mediaFile: MediaFile, length: number, at?: number): void {
    this.length = length;
    if (this.url) this.urls.revoke(this.url);
    const mediaBlob = typeof mediaFile === 'function' ? mediaFile() : mediaFile;
    this.url = mediaBlob ? this.urls.create(mediaBlob) : undefined;
    if (this.url) this.media.src = this.url;
    else this.media.removeAttribute('src');
    // Before the new file's data the element keeps this as where it starts, and seeks there.
    if (at !== undefined) this.currentTime = at;
  }

  clip(_blob: Blob): Promise<ClipReader | undefined> {
    return Promise.resolve(undefined);
  }

  /** The element is muted when neither backing nor bass is heard; the bass trim sets its volume. */
  mix(state: MixerState, _bassKickReduced: boolean): void {
    this.media.muted = !isAudible(state, 'backing') && !isAudible(state, 'bass');
    this.media.volume = Math.min(1, dbToGain(state.bassTrim));
  }

  async play(): Promise<void> {
    let t = this.clamp(this.media.currentTime);
    if (this.length > 0 && t >= this.length) t = 0;
    this.media.currentTime = this.loopPosition(t);
    await this.media.play();
  }

  pause(): void {
    this.media.pause();
  }

  get currentTime(): number {
    return this.timeAt(0);
  }

  set currentTime(p: number) {
    this.media.currentTime = this.clamp(p);
  }

  timeAt(lookbackSeconds = 0): number {
    const t = Math.max(0, this.media.currentTime - lookbackSeconds * this.rate);
    return this.length > 0 ? Math.min(this.length, t) : t;
  }

  setLoop(loop: LoopRange | undefined | null, seekTo?: number): void {
    const next = loop ? { start: loop.start, end: loop.end } : undefined;
    const same = next?.start === this.loop?.start && next?.end === this.loop?.end;
    if (same && seekTo === undefined) return;
    const old = this.media.currentTime;
    this.loop = next;
    if (this.media.paused) {
      if (seekTo !== undefined) this.media.currentTime = this.clamp(seekTo);
      return;
    }
    const target = seekTo === undefined ? old : this.clamp(seekTo);
    if (seekTo !== undefined || (next && (target < next.start || target >= next.end))) {
      this.media.currentTime = this.loopPosition(target);
    }
  }

  async setTempo(rate: number): Promise<void> {
    this.rate = rate;
    this.media.playbackRate = rate;
    this.media.preservesPitch = true;
  }

  get tempo(): number {
    return this.rate;
  }
  get paused(): boolean {
    return this.media.paused;
  }
  get seeking(): boolean {
    return this.media.seeking;
  }
  get ended(): boolean {
    return this.media.ended;
  }

  dispose(): void {
    for (const off of this.detach.splice(0)) off();
    if (this.url) this.urls.revoke(this.url);
    this.url = undefined;
  }

  private clamp(t: number): number {
    return Math.min(Math.max(0, t), this.length > 0 ? this.length : Infinity);
  }

  private loopPosition(t: number): number {
    const loop = this.loop;
    return loop && (t < loop.start || t >= loop.end) ? loop.start : t;
  }

  private onEnded(): void {
    const loop = this.loop;
    if (!loop) {
      this.emit('ended');
      return;
    }
    this.media.currentTime = loop.start;
    this.media.play().catch(() => this.emit('error'));
  }

  private onTimeUpdate(): void {
    if (this.media.paused) return;
    const t = this.media.currentTime;
    const loop = this.loop;
    if (loop) {
      if (t >= loop.end) this.media.currentTime = loop.start;
    } else if (this.length > 0 && t >= this.length) {
      this.media.pause();
      this.media.currentTime = this.length;
      this.emit('ended');
    }
  }

  private emit(name: PlayerEventName): void {
    this.dispatchEvent(new Event(name));
  }
}

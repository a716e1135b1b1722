// Playback through the page's audio element, for an engine without Web Audio: one file, no
// stems, the loop kept by jumping back on time updates, the tempo by the element's own rate.

import { dbToGain, isAudible, type MixerState } from '../model/mixer-state';

type FallbackEvent = 'play' | 'pause' | 'ended' | 'error' | 'seeked';
export interface ObjectUrls {
  create(blob: Blob): string;
  revoke(url: string): void;
}
interface Range {
  start: number;
  end: number;
}

const passedOn: FallbackEvent[] = ['play', 'pause', 'error', 'seeked'];

export class MediaFallback {
  private url?: string;
  private length = 0;
  private loop?: Range;
  private readonly urls: ObjectUrls;
  private readonly detach: (() => void)[] = [];

  constructor(
    private readonly media: HTMLMediaElement,
    private readonly emit: (name: FallbackEvent) => void,
    urls?: ObjectUrls,
  ) {
    this.urls = urls ?? { create: (blob) => URL.createObjectURL(blob), revoke: (url) => URL.revokeObjectURL(url) };
    const listen = (type: string, handler: () => void) => {
      media.addEventListener(type, handler);
      this.detach.push(() => media.removeEventListener(type, handler));
    };
    for (const name of passedOn) listen(name, () => emit(name));
    listen('ended', () => this.onEnded());
    listen('timeupdate', () => this.onTimeUpdate());
  }

  load(blob: Blob | undefined, length: number): void {
    this.length = length;
    if (this.url) this.urls.revoke(this.url);
    this.url = blob ? this.urls.create(blob) : undefined;
    if (this.url) this.media.src = this.url;
    else this.media.removeAttribute('src');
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

  seek(p: number): void {
    this.media.currentTime = this.clamp(p);
  }

  setLoop(loop: Range | undefined, seekTo?: number): void {
    const old = this.media.currentTime;
    this.loop = loop;
    if (this.media.paused) {
      if (seekTo !== undefined) this.media.currentTime = this.clamp(seekTo);
      return;
    }
    const target = seekTo === undefined ? old : this.clamp(seekTo);
    if (seekTo !== undefined || (loop && (target < loop.start || target >= loop.end))) {
      this.media.currentTime = this.loopPosition(target);
    }
  }

  setRate(rate: number): void {
    this.media.playbackRate = rate;
    this.media.preservesPitch = true;
  }

  mix(state: MixerState): void {
    this.media.muted = !isAudible(state, 'backing') && !isAudible(state, 'bass');
    this.media.volume = Math.min(1, dbToGain(state.bassTrim));
  }

  timeAt(lookback: number, rate: number): number {
    const t = Math.max(0, this.media.currentTime - lookback * rate);
    return this.length > 0 ? Math.min(this.length, t) : t;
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
}

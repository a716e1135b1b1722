// The transport: play and pause, the two-step Stop (start mark, then start of the song), seeking
// and scrubbing with the two seek sliders, and what the player's own events change on the page.
import { showStatus } from '../../text/show-status';
import { bindText, type TextPair } from '../../text/text';
import { isPlaying, type FrameLoop } from './frame-loop';
import type { Studio } from '../studio';
import type { StudioViews } from '../studio-views';
import { byId } from '../views/by-id';
import { locatorLeft, locatorSet, scrubEnded, scrubStarted, stoppedAtLocator } from '../session/session-transitions';

export interface Transport {
  showPlayState(): void;
  startPlayback(): void;
  togglePlayback(): void;
  stopTransport(): void;
  seekTo(t: number): void;
  seekAndSetLocator(t: number): void;
  beginScrub(t: number): void;
  endScrub(): void;
  /** Wires the buttons, sliders and player events once; returns the function that unwires them. */
  bindTransport(win: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void;
}

export const playFailedText: TextPair = ['Nie udało się odtworzyć nagrania.', 'Could not play this track.'];
export const playerErrorText: TextPair = ['Przeglądarka nie może odtworzyć nagrania.', 'This browser cannot play the track.'];

export function createTransport(
  doc: Document,
  studio: Pick<Studio, 'session' | 'player'>,
  views: Pick<StudioViews, 'timeline'>,
  frames: Pick<FrameLoop, 'updateFrame' | 'runFrameLoop'>,
): Transport {
  const { session, player } = studio;
  const play = byId<HTMLButtonElement>(doc, 'play');
  const tracksPlay = byId<HTMLButtonElement>(doc, 'tracks-play');
  const tracksStop = byId<HTMLButtonElement>(doc, 'tracks-stop');
  const seek = byId<HTMLInputElement>(doc, 'seek');
  const overviewSeek = byId<HTMLInputElement>(doc, 'overview-seek');
  const importStatus = byId(doc, 'import-status');

  function showPlayState(): void {
    const playing = isPlaying(player);
    play.toggleAttribute('data-playing', playing);
    tracksPlay.toggleAttribute('data-playing', playing);
    bindText(play, playing ? ['Wstrzymaj', 'Pause'] : ['Odtwórz', 'Play'], 'aria-label');
    bindText(tracksPlay, playing ? ['Pauza ścieżek', 'Pause tracks'] : ['Start ścieżek', 'Start tracks'], 'aria-label');
    const title: TextPair = playing
      ? ['Wstrzymaj odtwarzanie (klawisz Spacji)', 'Pause playback (Space key)']
      : ['Odtwórz nagranie (klawisz Spacji)', 'Play track (Space key)'];
    bindText(play, title, 'title');
    bindText(tracksPlay, title, 'title');
    frames.runFrameLoop();
  }

  function startPlayback(): void {
    player.play().catch(() => showStatus(importStatus, playFailedText, true));
  }

  function togglePlayback(): void {
    if (isPlaying(player)) {
      player.pause();
      return;
    }
    if (player.ended) player.currentTime = 0;
    locatorLeft(session);
    views.timeline.releaseFollowHold();
    startPlayback();
  }

  function seekTo(t: number): void {
    locatorLeft(session);
    views.timeline.releaseFollowHold();
    player.currentTime = t;
    frames.updateFrame(true);
  }

  function seekAndSetLocator(t: number): void {
    locatorSet(session, t);
    seekTo(t);
  }

  function stopTransport(): void {
    player.pause();
    scrubEnded(session);
    seekTo(session.stoppedAtLocator ? 0 : session.locator);
    stoppedAtLocator(session);
  }

  function beginScrub(t: number): void {
    const wasPlaying = isPlaying(player);
    scrubStarted(session, wasPlaying);
    seekAndSetLocator(t);
    if (!wasPlaying) startPlayback();
  }

  function endScrub(): void {
    if (session.scrubResume === false) {
      player.pause();
      seekTo(session.locator);
    }
    scrubEnded(session);
  }

  function bindTransport(win: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void {
    const undo: (() => void)[] = [];
    const listen = <K extends string>(target: EventTarget, type: K, handler: (event: Event) => void) => {
      target.addEventListener(type, handler);
      undo.push(() => target.removeEventListener(type, handler));
    };
    listen(play, 'click', togglePlayback);
    listen(tracksPlay, 'click', togglePlayback);
    listen(tracksStop, 'click', stopTransport);

    // One pointer at a time is tracked across both sliders; only a mouse scrubs (a touch seeks).
    let tracked: { id: number; mouse: boolean } | null = null;
    const release = (event: Event) => {
      if (!tracked || (event instanceof PointerEvent && event.pointerId !== tracked.id)) return;
      const { mouse } = tracked;
      tracked = null;
      if (mouse) endScrub();
    };
    for (const slider of [seek, overviewSeek]) {
      listen(slider, 'pointerdown', (event) => {
        const pointer = event as PointerEvent;
        if (tracked || !pointer.isPrimary || pointer.button !== 0 || slider.disabled) return;
        tracked = { id: pointer.pointerId, mouse: pointer.pointerType === 'mouse' };
        if (tracked.mouse) beginScrub(Number(slider.value));
      });
      listen(slider, 'input', () => {
        const t = Number(slider.value);
        if (tracked) seekAndSetLocator(t);
        else seekTo(t);
      });
    }
    listen(win as unknown as EventTarget, 'pointerup', release);
    listen(win as unknown as EventTarget, 'pointercancel', release);
    listen(win as unknown as EventTarget, 'blur', () => {
      if (tracked?.mouse) release(new Event('blur'));
    });

    listen(player, 'error', () => showStatus(importStatus, playerErrorText, true));
    for (const name of ['play', 'pause', 'ended']) listen(player, name, showPlayState);
    listen(player, 'seeked', () => {
      views.timeline.releaseFollowHold();
      frames.updateFrame(true);
    });
    return () => {
      for (const off of undo.splice(0)) off();
    };
  }

  return { showPlayState, startPlayback, togglePlayback, stopTransport, seekTo, seekAndSetLocator, beginScrub, endScrub, bindTransport };
}

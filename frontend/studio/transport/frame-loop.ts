// Keeps the views in step with the player: the seek slider and clock, the note cards (only when
// the current or next note changes), the fretboard animation, the look-ahead and the timeline.
// While playing it runs on every animation frame; paused, it runs once per change and then sleeps.
import { noteIndexAt } from '../../model/bass-model';
import { setPlainText } from '../../text/text';
import { nextNoteAcrossLoop, type NextNote } from './next-note-across-loop';
import type { Studio } from '../studio';
import type { StudioViews } from '../studio-views';
import { formatClock } from '../views/format-clock';
import { createSliderPosition } from '../views/slider-position';

export interface FrameLoop {
  /** One update of every view; `follow` lets the timeline page along (default: while playing). */
  updateFrame(follow?: boolean): void;
  /** Updates now and keeps updating on animation frames while the player plays. */
  runFrameLoop(): void;
  /** The next update redraws the note cards even when the notes under the playhead are the same. */
  forceNoteCards(): void;
}

export interface FrameLoopDeps {
  studio: Pick<Studio, 'session' | 'player'>;
  views: Pick<StudioViews, 'fretboard' | 'lookAhead' | 'timeline' | 'loops'>;
  seek: HTMLInputElement;
  elapsed: HTMLElement;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
}

export function isPlaying(player: Pick<Studio['player'], 'paused' | 'ended'>): boolean {
  return !player.paused && !player.ended;
}

export function createFrameLoop({ studio, views, seek, elapsed, requestFrame, cancelFrame }: FrameLoopDeps): FrameLoop {
  const { session, player } = studio;
  let shownCurrent = -2;
  let shownNext = -2;
  // The whole second the clock shows: its text is made only when that changes, not on every frame.
  let shownSecond = Number.NaN;
  let pending = 0;
  // Filled on every frame: a new answer each frame would be garbage for the engine to collect.
  const next: NextNote = { index: -1, at: null };
  const seekPosition = createSliderPosition(seek);

  function updateFrame(follow = isPlaying(player)): void {
    const t = player.currentTime;
    seekPosition.show(t, session.duration);
    const second = Number.isFinite(t) && t > 0 ? Math.floor(t) : 0;
    if (second !== shownSecond) {
      shownSecond = second;
      setPlainText(elapsed, formatClock(second));
    }
    const { notes, positions } = session;
    const r = noteIndexAt(notes, t);
    const current = notes[r] !== undefined && notes[r]!.start <= t ? r : -1;
    const loop = views.loops.getLoop();
    nextNoteAcrossLoop(notes, current === -1 ? r : r + 1, t, loop, next);
    const currentNote = notes[current] ?? null;
    const currentPosition = positions[current] ?? null;
    if (current !== shownCurrent || next.index !== shownNext) {
      shownCurrent = current;
      shownNext = next.index;
      views.fretboard.showNoteCards(
        currentNote,
        notes[next.index] ?? null,
        currentPosition,
        positions[next.index] ?? null,
        positions[r - 1] ?? null,
      );
    }
    views.fretboard.animateFretboard(t, currentNote, next.at, player.tempo);
    views.lookAhead.renderLookAhead(notes, positions, t, player.tempo, currentPosition, loop);
    views.timeline.updateTimeline(t, current, session.editing, follow);
  }

  /** Drops the pending frame, so that a run never leaves two loops going. */
  function cancelFrameLoop(): void {
    if (pending !== 0) cancelFrame(pending);
    pending = 0;
  }

  function frame(): void {
    pending = 0;
    updateFrame();
    if (isPlaying(player)) pending = requestFrame(frame);
  }

  function runFrameLoop(): void {
    cancelFrameLoop();
    frame();
  }

  function forceNoteCards(): void {
    shownCurrent = -2;
    shownNext = -2;
  }

  return { updateFrame, runFrameLoop, forceNoteCards };
}

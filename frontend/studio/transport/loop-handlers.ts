// What the player and the views do when the loop controls commit a loop or jump it along the
// song: the player takes the loop, and a jump carries the playhead to the same place in the new
// loop (or, paused, to its start, which becomes the start mark).
import type { Loop } from '../../model/loop';
import { isPlaying, type FrameLoop } from './frame-loop';
import type { Studio } from '../studio';
import type { StudioViews } from '../studio-views';
import { locatorSet } from '../session/session-transitions';

export interface LoopHandlers {
  onLoopCommit(loop: Loop | null): void;
  onLoopJump(loop: Loop, previous: Loop | null): void;
}

export function createLoopHandlers(
  studio: Pick<Studio, 'session' | 'player' | 'seekTo'>,
  views: Pick<StudioViews, 'timeline'>,
  frames: Pick<FrameLoop, 'updateFrame'>,
  keepLoopNotes: () => boolean,
): LoopHandlers {
  const { session, player } = studio;

  function onLoopCommit(loop: Loop | null): void {
    player.setLoop(loop?.enabled ? loop : null);
    frames.updateFrame();
  }

  function onLoopJump(loop: Loop, previous: Loop | null): void {
    views.timeline.revealRange(loop.start, loop.end);
    if (!keepLoopNotes()) views.timeline.clearTakes();
    const playing = isPlaying(player);
    if (playing && loop.enabled) {
      const length = Math.max(0.01, loop.end - loop.start);
      const offset = previous ? Math.min(length - 0.01, Math.max(0, player.currentTime - previous.start)) : 0;
      player.setLoop(loop, loop.start + offset);
      frames.updateFrame(true);
      return;
    }
    player.setLoop(loop.enabled ? loop : null);
    if (playing) {
      frames.updateFrame(true);
    } else {
      locatorSet(session, loop.start);
      studio.seekTo(loop.start);
    }
  }

  return { onLoopCommit, onLoopJump };
}

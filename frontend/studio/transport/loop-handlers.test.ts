// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { FakeStudioPlayer } from '../../testing/fake-studio-player';
import { createLoopHandlers } from './loop-handlers';
import { createSessionState } from '../session/session-state';

function setup(keepNotes = false) {
  const session = createSessionState();
  const player = new FakeStudioPlayer();
  const seekTo = vi.fn((t: number) => {
    player.currentTime = t;
  });
  const timeline = { revealRange: vi.fn(), clearTakes: vi.fn() };
  const frames = { updateFrame: vi.fn() };
  const handlers = createLoopHandlers({ session, player: player.asPlayer(), seekTo }, { timeline } as never, frames, () => keepNotes);
  return { session, player, seekTo, timeline, frames, handlers };
}

describe('loop handlers', () => {
  it('a committed loop goes to the player while enabled, and away when not', () => {
    const t = setup();
    t.handlers.onLoopCommit({ start: 1, end: 2, enabled: true });
    t.handlers.onLoopCommit({ start: 1, end: 2, enabled: false });
    t.handlers.onLoopCommit(null);
    expect(t.player.loops).toEqual([{ start: 1, end: 2, enabled: true }, null, null]);
    expect(t.frames.updateFrame).toHaveBeenCalledTimes(3);
  });

  it('a loop moved forward by its length while playing keeps playing 1.5 s into the new loop', () => {
    const t = setup();
    t.player.paused = false;
    t.player.currentTime = 11.5;
    t.handlers.onLoopJump({ start: 14, end: 18, enabled: true }, { start: 10, end: 14, enabled: true });
    expect(t.player.currentTime).toBe(15.5);
    expect(t.timeline.revealRange).toHaveBeenCalledWith(14, 18);
    expect(t.timeline.clearTakes).toHaveBeenCalled();
    expect(t.frames.updateFrame).toHaveBeenCalledWith(true);
  });

  it('paused, a jump moves the playhead and the start mark to the new loop start', () => {
    const t = setup(true);
    t.handlers.onLoopJump({ start: 4, end: 6, enabled: true }, { start: 2, end: 4, enabled: true });
    expect(t.session.locator).toBe(4);
    expect(t.seekTo).toHaveBeenCalledWith(4);
    expect(t.timeline.clearTakes).not.toHaveBeenCalled();
  });
});

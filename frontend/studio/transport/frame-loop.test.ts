// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import type { Note } from '../../model/bass-model';
import type { Loop } from '../../model/loop';
import { FakeStudioPlayer } from '../../testing/fake-studio-player';
import { createFrameLoop } from './frame-loop';
import { createSessionState } from '../session/session-state';

const notes: Note[] = [
  { midi: 28, start: 0, end: 0.5 },
  { midi: 33, start: 1, end: 1.5 },
  { midi: 38, start: 2, end: 2.5 },
];

function setup(loop: Loop | null = null) {
  const session = createSessionState();
  session.notes = notes;
  session.positions = notes.map((_, i) => ({ string: i, fret: 0, anchor: 1, finger: 0 }));
  const player = new FakeStudioPlayer();
  const views = {
    fretboard: { board: document.body, showNoteCards: vi.fn(), animateFretboard: vi.fn() },
    lookAhead: { bindLookAhead: vi.fn(), renderLookAhead: vi.fn(), dispose: vi.fn() },
    timeline: { updateTimeline: vi.fn() },
    loops: { getLoop: () => loop },
  };
  const seek = document.createElement('input');
  seek.type = 'range';
  seek.max = '1000';
  seek.step = '0.001';
  const elapsed = document.createElement('span');
  elapsed.textContent = '0:00';
  const writes = new MutationObserver(() => {});
  writes.observe(elapsed, { characterData: true, childList: true, subtree: true });
  let frames: (() => void)[] = [];
  const loopOfFrames = createFrameLoop({
    studio: { session, player: player.asPlayer() },
    views: views as never,
    seek,
    elapsed,
    requestFrame: (callback) => frames.push(callback),
    cancelFrame: () => {
      frames = [];
    },
  });
  const runFrames = () => {
    const due = frames;
    frames = [];
    for (const frame of due) frame();
  };
  return { session, player, views, seek, elapsed, writes, frames: () => frames.length, runFrames, loop: loopOfFrames };
}

describe('the frame loop', () => {
  it('writes the clock only when its text changes and the cards only when the notes change', () => {
    const t = setup();
    t.loop.updateFrame();
    t.writes.takeRecords();
    t.player.currentTime = 0.2;
    t.loop.updateFrame();
    t.player.currentTime = 0.4;
    t.loop.updateFrame();
    expect(t.writes.takeRecords()).toHaveLength(0);
    expect(t.views.fretboard.showNoteCards).toHaveBeenCalledTimes(1);
    t.player.currentTime = 1.2;
    t.loop.updateFrame();
    expect(t.elapsed.textContent).toBe('0:01');
    expect(t.writes.takeRecords().length).toBeGreaterThan(0);
    expect(t.seek.value).toBe('1.2');
    expect(t.views.fretboard.showNoteCards).toHaveBeenCalledTimes(2);
    expect(t.views.fretboard.showNoteCards).toHaveBeenLastCalledWith(notes[1], notes[2], t.session.positions[1], t.session.positions[2], t.session.positions[0]);
    t.loop.forceNoteCards();
    t.loop.updateFrame();
    expect(t.views.fretboard.showNoteCards).toHaveBeenCalledTimes(3);
  });

  it('in a rest, shows no current note and times the next one', () => {
    const t = setup();
    t.player.currentTime = 0.7;
    t.loop.updateFrame();
    expect(t.views.fretboard.showNoteCards).toHaveBeenLastCalledWith(null, notes[1], null, t.session.positions[1], t.session.positions[0]);
    expect(t.views.fretboard.animateFretboard).toHaveBeenLastCalledWith(0.7, null, 1, 1);
    expect(t.views.timeline.updateTimeline).toHaveBeenLastCalledWith(0.7, -1, -1, false);
  });

  it('moves the seek slider by visible steps of the song only', () => {
    const t = setup();
    t.session.duration = 20;
    t.player.currentTime = 2;
    t.loop.updateFrame();
    t.player.currentTime = 2.004;
    t.loop.updateFrame();
    expect(t.seek.value).toBe('2');
    t.player.currentTime = 2.01;
    t.loop.updateFrame();
    expect(t.seek.value).toBe('2.01');
  });

  it('times the next note across the wrap of an enabled loop', () => {
    const t = setup({ start: 0.8, end: 1.8, enabled: true });
    t.player.currentTime = 1.7;
    t.loop.updateFrame();
    expect(t.views.fretboard.showNoteCards).toHaveBeenLastCalledWith(null, notes[1], null, t.session.positions[1], t.session.positions[1]);
    expect(t.views.fretboard.animateFretboard).toHaveBeenLastCalledWith(1.7, null, 2, 1);
  });

  it('sleeps while paused and runs every frame while playing', () => {
    const t = setup();
    t.loop.runFrameLoop();
    expect(t.frames()).toBe(0);
    t.player.paused = false;
    t.loop.runFrameLoop();
    expect(t.frames()).toBe(1);
    t.runFrames();
    t.runFrames();
    expect(t.frames()).toBe(1);
    expect(t.views.timeline.updateTimeline).toHaveBeenLastCalledWith(0, 0, -1, true);
    t.player.paused = true;
    t.runFrames();
    expect(t.frames()).toBe(0);
  });
});

import { beforeEach, describe, expect, it } from 'vitest';
import { createNavigation, type Navigation } from './timeline-navigation';
import { createTimelineState, type TimelineState } from './timeline-state';

let state: TimelineState;
let clock: number;
let loopDragging: boolean;
let navigation: Navigation;

beforeEach(() => {
  state = { ...createTimelineState(), duration: 30, page: 0, span: 8 };
  clock = 1000;
  loopDragging = false;
  navigation = createNavigation(state, {
    now: () => clock,
    requestFrame: () => 1,
    cancelFrame: () => {},
    isLoopDragging: () => loopDragging,
    invalidate: () => {},
    replayLastFrame: () => {},
  });
});

describe('following the playhead', () => {
  // what holds the window, the time followed, the page after
  it.each([
    ['nothing', 9, 8],
    ['nothing, at the last page', 29, 22],
    ['nothing, in view', 7.9, 0],
    ['a mouse scrub', 9, 0],
    ['a loop drag', 9, 0],
    ['a wheel scroll 849 ms ago', 9, 0],
    ['a wheel scroll 850 ms ago', 9, 8],
  ])('held by %s, a frame at %f s shows the page from %f s', (hold, t, page) => {
    if (hold === 'a mouse scrub') state.scrubbing = true;
    if (hold === 'a loop drag') loopDragging = true;
    if (hold.startsWith('a wheel scroll')) {
      navigation.scrollBy(0, 800);
      clock += Number(/(\d+) ms/.exec(hold)![1]);
    }
    navigation.follow(t);
    expect(state.page).toBe(page);
  });

  it('follows again at once when the hold is released', () => {
    navigation.scrollBy(0, 800);
    navigation.releaseFollowHold();
    navigation.follow(9);
    expect(state.page).toBe(8);
  });
});

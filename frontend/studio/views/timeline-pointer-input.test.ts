// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { pointer } from '../../testing/test-support';
import { createListeners, type Listeners } from './timeline-listeners';
import { bindPointerInput } from './timeline-pointer-input';
import { createTimelineHandlers, createTimelineState, type TimelineState } from './timeline-state';

let lane: HTMLElement;
let listeners: Listeners;
let state: TimelineState;
let frames: (() => void)[];
let calls: { mark: number[]; begin: number[]; end: number };

beforeEach(() => {
  document.body.innerHTML = '<div class="timeline-track"></div>';
  lane = document.querySelector('.timeline-track') as HTMLElement;
  Object.defineProperty(lane, 'clientWidth', { value: 800, configurable: true });
  state = { ...createTimelineState(), duration: 30, page: 0, span: 8 };
  frames = [];
  calls = { mark: [], begin: [], end: 0 };
  listeners = createListeners();
  const handlers = {
    ...createTimelineHandlers(),
    setStartMark: (t: number) => calls.mark.push(t),
    scrubBegin: (t: number) => calls.begin.push(t),
    scrubEnd: () => (calls.end += 1),
  };
  bindPointerInput(document, [lane], {
    state,
    handlers,
    listeners,
    trackLoaded: () => true,
    bindLoopDraw: () => {},
    requestFrame: (callback) => frames.push(callback),
    cancelFrame: (handle) => {
      frames[handle - 1] = () => {};
    },
  });
});

afterEach(() => listeners.dispose());

function runFrames() {
  for (const frame of frames.splice(0)) frame();
}

describe('the move that turns a press into a scrub', () => {
  // pointer type, horizontal move in CSS pixels, buttons held during the move, whether it scrubs
  it.each([
    ['mouse', 3, 1, false],
    ['mouse', -3, 1, false],
    ['mouse', 4, 1, true],
    ['mouse', -4, 1, true],
    // A mouse moving with no button held lost its release outside the page: it does not scrub.
    ['mouse', 40, 0, false],
    ['touch', 3, 1, false],
    ['touch', 4, 1, true],
    ['pen', -4, 1, true],
  ] as const)('a %s press moved by %i px with buttons %i scrubs: %s', (pointerType, dx, buttons, scrubs) => {
    lane.dispatchEvent(pointer('pointerdown', 400, 0, { pointerType }));
    lane.dispatchEvent(pointer('pointermove', 400 + dx, 0, { pointerType, buttons }));
    expect(lane.hasPointerCapture(1)).toBe(scrubs);
    runFrames();
    expect(calls.mark).toEqual(scrubs ? [(400 + dx) / 100] : []);
    expect(state.scrubbing).toBe(pointerType === 'mouse');
  });

  it('scrubs a press that crept past the threshold in small moves, from its first place', () => {
    lane.dispatchEvent(pointer('pointerdown', 400));
    for (const x of [402, 403, 404]) lane.dispatchEvent(pointer('pointermove', x));
    expect(lane.hasPointerCapture(1)).toBe(true);
    lane.dispatchEvent(pointer('pointerup', 404));
    expect(calls).toEqual({ mark: [4.04], begin: [4], end: 1 });
    expect(state.scrubbing).toBe(false);
  });
});

describe('the end of a scrub', () => {
  it('ends a mouse scrub when the window loses the focus, and a later release sets no mark', () => {
    lane.dispatchEvent(pointer('pointerdown', 400));
    lane.dispatchEvent(pointer('pointermove', 500));
    window.dispatchEvent(new Event('blur'));
    expect(calls.end).toBe(1);
    expect(state.scrubbing).toBe(false);
    lane.dispatchEvent(pointer('pointerup', 600));
    runFrames();
    expect(calls).toEqual({ mark: [], begin: [4], end: 1 });
  });
});

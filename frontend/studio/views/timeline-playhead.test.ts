// @vitest-environment happy-dom
import { expect, it } from 'vitest';
import { createPlayhead } from './timeline-playhead';
import { createTimelineState } from './timeline-state';

it('shows the playhead only inside the window, moved by its share of the window', () => {
  const element = document.createElement('div');
  const state = { ...createTimelineState(), duration: 30, page: 8, span: 8 };
  const playhead = createPlayhead(element, state);
  // time, shown, transform
  for (const [t, shown, transform] of [
    [10, true, 'translateX(25cqw)'],
    [7.9, false, 'translateX(25cqw)'],
    [16, true, 'translateX(100cqw)'],
    [16.1, false, 'translateX(100cqw)'],
    [8, true, 'translateX(0cqw)'],
  ] as const) {
    playhead.show(t);
    expect([element.hidden, element.style.getPropertyValue('transform')]).toEqual([!shown, transform]);
  }
});

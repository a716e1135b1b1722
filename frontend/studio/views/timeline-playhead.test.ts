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

it('writes a move only when the playhead moves by a hundredth of the window', () => {
  const element = document.createElement('div');
  const state = { ...createTimelineState(), duration: 30, page: 8, span: 8 };
  const playhead = createPlayhead(element, state);
  const writes: string[] = [];
  const setProperty = element.style.setProperty.bind(element.style);
  element.style.setProperty = (name: string, value: string | null) => {
    writes.push(String(value));
    setProperty(name, value);
  };
  // 10 s is 25 % of the window; a frame 0.0001 s later is a 500th of a pixel on a 2000 px lane.
  for (const t of [10, 10.0001, 10.0003, 10.001, 10.0011]) playhead.show(t);
  expect(writes).toEqual(['translateX(25cqw)', 'translateX(25.01cqw)']);
});

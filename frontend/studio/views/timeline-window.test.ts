import { describe, expect, it } from 'vitest';
import type { Note } from '../../model/bass-model';
import { clampPage, followPage, isOutOfView, noteBoxes, timeAtFraction } from './timeline-window';

describe('window rules', () => {
  const middle = { page: 8, span: 8, duration: 30 };
  const last = { page: 22, span: 8, duration: 30 };
  it('clamps pages to the track', () => {
    expect(clampPage(middle, -3)).toBe(0);
    expect(clampPage(middle, 25)).toBe(22);
    expect(clampPage({ page: 0, span: 8, duration: 5 }, 3)).toBe(0);
  });

  it('flips to whole pages and clamps the last one', () => {
    expect(followPage(middle, 16.2)).toBe(16);
    expect(followPage(middle, 29)).toBe(22);
  });

  it('tells when the playhead left the window', () => {
    expect(isOutOfView(middle, 16)).toBe(true);
    expect(isOutOfView(middle, 7.99)).toBe(true);
    expect(isOutOfView(middle, 15.99)).toBe(false);
    expect(isOutOfView(last, 30)).toBe(false);
  });

  it('keeps a right-edge click on its page', () => {
    expect(timeAtFraction(middle, 1)).toBeCloseTo(15.999, 12);
    expect(timeAtFraction(last, 1)).toBe(30);
    expect(timeAtFraction(middle, 0.5)).toBe(12);
    expect(timeAtFraction(middle, NaN)).toBe(8);
  });
});

describe('noteBoxes', () => {
  const dense: Note[] = Array.from({ length: 600 }, (_, i) => ({ midi: 28 + (i % 37), start: i * 0.01, end: i * 0.01 + 0.008 }));

  it('thins 600 notes to every third, keeping the current and the selected note', () => {
    const { boxed, lowest, highest } = noteBoxes(dense, 0, 8, 301, 0);
    expect(boxed).toHaveLength(201);
    expect(boxed).toContain(301);
    expect(boxed).toContain(0);
    expect([lowest, highest]).toEqual([28, 64]);
    expect(noteBoxes(dense, 0, 8, 301, 302).boxed.length).toBeLessThanOrEqual(202);
  });

  it('keeps a note that started before the window and drops one starting at its end', () => {
    const notes: Note[] = [
      { midi: 30, start: 0, end: 2.5 },
      { midi: 40, start: 4, end: 5 },
    ];
    expect(noteBoxes(notes, 2, 4, -1, -1).boxed).toEqual([0]);
    expect(noteBoxes([], 0, 8, -1, -1)).toEqual({ boxed: [], lowest: 28, highest: 28 });
  });
});

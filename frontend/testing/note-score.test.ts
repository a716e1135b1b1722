import { describe, expect, it } from 'vitest';
import { f1, matchNotes, recall, scoreKicks, scoreNotes } from './note-score';

const n = (midi: number, start: number) => ({ midi, start });

describe('note scoring', () => {
  it.each([
    ['an onset 49 ms late', [n(40, 1.049)], [n(40, 1)], 1],
    ['an onset 51 ms late', [n(40, 1.051)], [n(40, 1)], 0],
    ['another pitch', [n(41, 1)], [n(40, 1)], 0],
    ['two estimates of one note', [n(40, 1), n(40, 1.01)], [n(40, 1)], 1],
  ])('%s', (_name, estimates, truths, matched) => {
    expect(scoreNotes(estimates, truths).matched).toBe(matched);
  });

  it('gives each estimate the nearest true note still free', () => {
    expect(matchNotes([n(40, 1.02), n(40, 1.04)], [n(40, 1), n(40, 1.03)])).toEqual([
      { estimate: 0, truth: 1 },
      { estimate: 1, truth: 0 },
    ]);
  });

  it('measures precision, recall and F1 over the counts', () => {
    const score = scoreNotes([n(40, 0), n(40, 1), n(45, 2)], [n(40, 0), n(40, 1), n(40, 2), n(40, 3)]);
    expect(score).toEqual({ matched: 2, estimated: 3, truth: 4 });
    expect(recall(score)).toBe(0.5);
    expect(f1(score)).toBeCloseTo(4 / 7, 12);
    expect(f1({ matched: 0, estimated: 0, truth: 3 })).toBe(0);
  });

  it('matches kicks by onset alone', () => {
    expect(scoreKicks([0.51, 2], [0.5, 1, 2.06])).toEqual({ matched: 1, estimated: 2, truth: 3 });
  });
});

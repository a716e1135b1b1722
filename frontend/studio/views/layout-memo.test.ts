import { describe, expect, it, vi } from 'vitest';
import { createLayoutMemo } from './layout-memo';

describe('createLayoutMemo', () => {
  it('makes each key its value once, and again for every key after clear', () => {
    const make = vi.fn((point: { x: number }) => `${point.x}%`);
    const memo = createLayoutMemo(make);
    const a = { x: 1 };
    const b = { x: 1 };
    expect([memo.get(a), memo.get(a), memo.get(b), memo.get(a)]).toEqual(['1%', '1%', '1%', '1%']);
    // Keyed by identity: an equal point elsewhere is a key of its own.
    expect(make.mock.calls.map(([key]) => key)).toEqual([a, b]);
    a.x = 2;
    expect(memo.get(a)).toBe('1%');
    memo.clear();
    expect([memo.get(a), memo.get(b)]).toEqual(['2%', '1%']);
    expect(make).toHaveBeenCalledTimes(4);
  });
});

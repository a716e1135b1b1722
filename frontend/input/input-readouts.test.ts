import { describe, expect, it } from 'vitest';
import { deliveryPercentile, formatMilliseconds, levelDb } from './input-readouts';

describe('input readouts', () => {
  it.each([
    { count: 1, shown: 1 },
    { count: 20, shown: 19 },
    { count: 64, shown: 61 },
  ])('the delivery readout of $count delays shows the ${shown}th smallest', ({ count, shown }) => {
    const delays = Array.from({ length: count }, (_, i) => (count - i) / 1000);
    expect(deliveryPercentile(delays)).toBe(shown / 1000);
  });

  it.each([
    { seconds: 0.0026667, language: 'en' as const, text: '2.7 ms' },
    { seconds: 0.0026667, language: 'pl' as const, text: '2,7 ms' },
    { seconds: 0.1, language: 'pl' as const, text: '100,0 ms' },
  ])('formats $seconds s in $language as $text', ({ seconds, language, text }) => {
    expect(formatMilliseconds(seconds, language)).toBe(text);
  });

  it('floors the level at -72 dBFS', () => {
    expect(levelDb(0)).toBe(-72);
    expect(levelDb(0.5)).toBeCloseTo(-6.02, 2);
  });
});

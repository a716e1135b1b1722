import { describe, expect, it, vi } from 'vitest';
import { createNumberTexts } from './number-texts';

describe('createNumberTexts', () => {
  it.each([
    // value, steps, text
    [0.1234567, 1000, '0.123'],
    [0.1235, 1000, '0.124'],
    [2.2, 1000, '2.2'],
    [-0.0004, 1000, '0'],
    [1 / 3, 10_000, '0.3333'],
  ])('writes %f to 1/%i as %s', (value, steps, text) => {
    expect(createNumberTexts(String, steps).text(value)).toBe(text);
  });

  it('makes each text once: values that round alike get the text made for the first', () => {
    const format = vi.fn((value: number) => `scale(${value})`);
    const texts = createNumberTexts(format);
    expect(texts.text(1.60001)).toBe('scale(1.6)');
    expect(texts.text(1.59996)).toBe('scale(1.6)');
    expect(texts.text(1.6004)).toBe('scale(1.6)');
    expect(format).toHaveBeenCalledTimes(1);
    expect(texts.text(1.6006)).toBe('scale(1.601)');
    expect(format).toHaveBeenCalledTimes(2);
  });

  it('keeps a bounded number of texts however many values come', () => {
    const format = vi.fn(String);
    const texts = createNumberTexts(format);
    for (let i = 0; i < 21_000; i += 1) texts.text(i / 1000);
    format.mockClear();
    // The first values were dropped on the way and are made again.
    expect(texts.text(0)).toBe('0');
    expect(format).toHaveBeenCalledTimes(1);
  });
});

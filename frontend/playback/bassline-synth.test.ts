import { describe, expect, it } from 'vitest';
import { demoPhrase, renderBassline } from './bassline-synth';

describe('renderBassline', () => {
  it('renders the demo phrase over 8 s as 128,000 samples with silent gaps', () => {
    const out = renderBassline(demoPhrase, 8);
    expect(out.length).toBe(128000);
    expect(out[0]).toBe(0);
    expect(out.subarray(Math.round(0.58 * 16000), Math.round(0.68 * 16000)).every((x) => x === 0)).toBe(true);
    expect(out.subarray(Math.round(7.75 * 16000)).every((x) => x === 0)).toBe(true);
    const peak = out.reduce((m, x) => Math.max(m, Math.abs(x)), 0);
    expect(peak).toBeGreaterThan(0.3);
    expect(peak).toBeLessThan(0.95);
  });

  it('is twelve notes from E1 to G2 within 8 s', () => {
    expect(demoPhrase).toHaveLength(12);
    expect(demoPhrase.map((n) => n.midi)).toEqual([28, 31, 33, 35, 38, 40, 43, 40, 38, 35, 33, 28]);
    demoPhrase.forEach((n, i) => {
      expect(n.end).toBeGreaterThan(n.start);
      if (i > 0) expect(n.start).toBeGreaterThanOrEqual(demoPhrase[i - 1]!.end);
    });
  });

  it('follows the note formula: attack, release to the end sample, harmonics', () => {
    const rate = 1000;
    const out = renderBassline([{ midi: 69, start: 0.1, end: 0.2 }], 0.3, rate);
    const at = (k: number) => {
      const t = (k - 100) / rate;
      const phase = 2 * Math.PI * 440 * t;
      const e = Math.min(1, t / 0.012, (200 - k) / (rate * 0.035)) * Math.exp(-2.2 * t);
      return e * (0.55 * Math.sin(phase) + 0.28 * Math.sin(2 * phase) + 0.12 * Math.sin(3 * phase));
    };
    for (const k of [100, 101, 105, 150, 170, 199]) expect(out[k]).toBeCloseTo(at(k), 6);
    expect(out[200]).toBe(0);
    expect(out[99]).toBe(0);
  });

  it.each([
    ['a note past the end is cut', [{ midi: 40, start: 0.9, end: 2 }], 1, 1000, 900],
    ['a note with end <= start writes nothing', [{ midi: 40, start: 0.5, end: 0.5 }], 1, 1000, 0],
    ['a note starting before 0 is cut at 0', [{ midi: 40, start: -0.1, end: 0.05 }], 1, 1000, 0],
  ])('%s', (_name, notes, duration, rate, firstSounding) => {
    const out = renderBassline(notes, duration, rate);
    expect(out.length).toBe(duration * rate);
    const written = out.findIndex((x) => x !== 0);
    if (firstSounding === 0 && notes[0]!.end <= notes[0]!.start) expect(written).toBe(-1);
    else expect(written).toBeGreaterThanOrEqual(firstSounding);
  });

  it('lets a later overlapping note replace the earlier one instead of adding', () => {
    const rate = 8000;
    const first = { midi: 40, start: 0, end: 0.5 };
    const second = { midi: 47, start: 0.25, end: 0.5 };
    const both = renderBassline([first, second], 0.5, rate);
    const alone = renderBassline([second], 0.5, rate);
    expect(both.subarray(2000)).toEqual(alone.subarray(2000));
    expect(both.subarray(0, 2000)).toEqual(renderBassline([first], 0.5, rate).subarray(0, 2000));
  });

  it('rounds the length half up', () => {
    expect(renderBassline([], 0.00003125, 16000).length).toBe(1);
  });
});

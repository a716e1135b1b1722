// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../text/text';
import { createInputReadouts, deliveryPercentile, formatMilliseconds, levelDb } from './input-readouts';

/** The readouts over fresh elements; `levels` collects every value written to the meter. */
function readoutsOnPage() {
  document.body.innerHTML =
    '<div id="readings" hidden><meter id="level"></meter><span id="db"></span><span id="block"></span>' +
    '<span id="delivery"></span><span id="output"></span></div>';
  const $ = (id: string) => document.getElementById(id)!;
  const level = $('level') as HTMLMeterElement;
  const levels: number[] = [];
  Object.defineProperty(level, 'value', { get: () => levels.at(-1) ?? 0, set: (v: number) => levels.push(v) });
  const readouts = createInputReadouts({ readings: $('readings'), level, db: $('db'), block: $('block'), delivery: $('delivery'), output: $('output') });
  readouts.show({ baseLatency: 0.01 });
  levels.length = 0;
  return { readouts, levels, db: () => $('db').textContent };
}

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

  it('moves the meter only when the level shown in whole dBFS changes', () => {
    setLanguage('en');
    const { readouts, levels, db } = readoutsOnPage();
    const rmsOf = (dbfs: number) => 10 ** (dbfs / 20);
    // A steady hum whose level wanders within one dBFS, then a step down, then silence.
    for (const dbfs of [-20.1, -19.8, -20.3, -20.4, -19.6]) readouts.report(rmsOf(dbfs), 128 / 48000, 0.01);
    expect(levels).toHaveLength(1);
    expect(levels[0]).toBeCloseTo((72 - 20.1) / 72, 12);
    expect(db()).toBe('-20 dBFS');
    readouts.report(rmsOf(-26.2), 128 / 48000, 0.01);
    readouts.report(0, 128 / 48000, 0.01);
    expect(levels.slice(1).map((v) => v * 72 - 72)).toEqual([expect.closeTo(-26.2, 9), -72]);
    expect(db()).toBe('-72 dBFS');
    // A newly opened input starts the meter afresh: its first report is drawn even at the same level.
    readouts.show({ baseLatency: 0.01 });
    readouts.report(0, 128 / 48000, 0.01);
    expect(levels.slice(3)).toEqual([0, 0]);
    expect(db()).toBe('-72 dBFS');
  });

  it('shows the delivery of the newest 64 delays and the block, in the language switched to', () => {
    setLanguage('en');
    const { readouts } = readoutsOnPage();
    const text = (id: string) => document.getElementById(id)!.textContent;
    // Six long delays, then short ones: while four long ones are among the newest 64, the 61st
    // smallest is long; the next short delay pushes the fourth out.
    for (let i = 0; i < 6; i++) readouts.report(0.1, 128 / 48000, 0.5);
    expect(text('delivery')).toBe('500.0 ms');
    for (let i = 0; i < 60; i++) readouts.report(0.1, 128 / 48000, 0.001 * (i % 20));
    expect(text('delivery')).toBe('500.0 ms');
    readouts.report(0.1, 128 / 48000, 0.004);
    expect(text('delivery')).toBe('19.0 ms');
    expect(text('block')).toBe('2.7 ms');
    setLanguage('pl');
    readouts.report(0.1, 128 / 48000, 0.004);
    expect([text('delivery'), text('block')]).toEqual(['19,0 ms', '2,7 ms']);
    // A newly opened input starts with no delays.
    readouts.show({ baseLatency: 0.01 });
    readouts.report(0.1, 128 / 48000, 0.002);
    expect(text('delivery')).toBe('2,0 ms');
  });

  it('makes no new text while the delivery stays within the tenth of a millisecond it shows', () => {
    setLanguage('en');
    const { readouts } = readoutsOnPage();
    readouts.report(0.1, 128 / 48000, 0.5);
    const formatting = vi.spyOn(Number.prototype, 'toFixed');
    try {
      readouts.report(0.1, 128 / 48000, 0.50001);
      expect(formatting).not.toHaveBeenCalled();
      readouts.report(0.1, 128 / 48000, 0.5002);
      expect(formatting).toHaveBeenCalledTimes(1);
    } finally {
      formatting.mockRestore();
    }
    expect(document.getElementById('delivery')!.textContent).toBe('500.2 ms');
  });

  it('shows a delivery it showed before with the text it made then', () => {
    setLanguage('en');
    const { readouts } = readoutsOnPage();
    const report = (delay: number, times: number) => {
      for (let i = 0; i < times; i++) readouts.report(0.1, 128 / 48000, delay);
    };
    const delivery = () => document.getElementById('delivery')!.textContent;
    report(0.5, 64);
    expect(delivery()).toBe('500.0 ms');
    report(0.6, 4);
    expect(delivery()).toBe('600.0 ms');
    const formatting = vi.spyOn(Number.prototype, 'toFixed');
    try {
      report(0.5, 64);
      expect(formatting).not.toHaveBeenCalled();
    } finally {
      formatting.mockRestore();
    }
    expect(delivery()).toBe('500.0 ms');
  });

  it('floors the level at -72 dBFS', () => {
    expect(levelDb(0)).toBe(-72);
    expect(levelDb(0.5)).toBeCloseTo(-6.02, 2);
  });
});

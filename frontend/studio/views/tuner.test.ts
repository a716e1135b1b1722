// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../../text/text';
import type { InputReport } from '../../input/input-probe';
import type { TunerDisplay } from '../../input/audio-input';
import { createTuner } from './tuner';

const rate = 4000;

function toneReport(midi: number, amplitude = 0.3): InputReport {
  const hz = 440 * 2 ** ((midi - 69) / 12);
  const samples = Float32Array.from({ length: 400 }, (_, i) => amplitude * Math.sin((2 * Math.PI * hz * i) / rate) + 0.1);
  let power = 0;
  for (const v of samples) power += v * v;
  return { rms: Math.sqrt(power / samples.length), endTime: 1, blockTime: 128 / 48000, rate, samples };
}

/** Seeded white noise: no lag repeats it. */
function noise(length: number): Float32Array {
  let seed = 12345;
  return Float32Array.from({ length }, () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648 - 0.5;
  });
}

let tuner: TunerDisplay;
let readings: unknown[][];
const $ = (id: string) => document.getElementById(id)!;

beforeEach(() => {
  document.body.innerHTML =
    '<section id="tuner"><div class="tuner-scale"><i class="tuner-needle"></i></div>' +
    '<strong id="tuner-note">—</strong><span id="tuner-cents">Brak sygnału</span></section>';
  setLanguage('en');
  readings = [];
  tuner = createTuner({ tuner: $('tuner'), note: $('tuner-note'), cents: $('tuner-cents') }, (...args) => readings.push(args));
});

describe('tuner', () => {
  it.each([
    { midi: 28 + 0.034, shown: '+3 ct', inTune: false },
    { midi: 28 + 0.029, shown: '+3 ct', inTune: true },
    { midi: 45 - 0.2, shown: '-20 ct', inTune: false },
  ])('shows $shown for MIDI $midi (in tune: $inTune)', ({ midi, shown, inTune }) => {
    tuner.showTunerReading(toneReport(midi), false, 0.02);
    expect($('tuner').hasAttribute('data-pitch')).toBe(true);
    expect($('tuner-note').textContent).toBe(midi < 40 ? 'E1' : 'A2');
    expect($('tuner-cents').textContent).toBe(shown);
    expect($('tuner').hasAttribute('data-in-tune')).toBe(inTune);
    expect(document.querySelector<HTMLElement>('.tuner-needle')!.style.left).toBe(`${Number.parseInt(shown) + 50}%`);
    const [note, cents, age, level] = readings[0] as number[];
    expect(note).toBe(Math.round(midi));
    expect(cents).toBeCloseTo((midi - Math.round(midi)) * 100, 0);
    // Its age is the delivery delay plus half the 100 ms window.
    expect(age).toBeCloseTo(0.07, 12);
    expect(level).toBeGreaterThan(0.2);
  });

  it.each([
    { name: 'a quiet window', report: { ...toneReport(33), rms: 0.0007 }, muted: false, text: 'No signal' },
    { name: 'a muted input', report: toneReport(33), muted: true, text: 'Input muted' },
    {
      name: 'noise without a pitch',
      report: { ...toneReport(33), samples: noise(400) },
      muted: false,
      text: 'Play one note',
    },
  ])('shows "$text" for $name and passes a pitchless reading on', ({ report, muted, text }) => {
    tuner.showTunerReading(toneReport(40));
    tuner.showTunerReading(report, muted);
    expect($('tuner').hasAttribute('data-pitch')).toBe(false);
    expect($('tuner-note').textContent).toBe('—');
    expect($('tuner-cents').textContent).toBe(text);
    expect(readings[1]).toEqual([]);
  });

  it('keeps an idle text in the language the user switches to', () => {
    tuner.showTunerReading(undefined, true);
    setLanguage('pl');
    expect($('tuner-cents').textContent).toBe('Wejście wyciszone');
  });

  it('writes nothing while the reading stays the same', async () => {
    tuner.showTunerReading(toneReport(40));
    tuner.showTunerReading(undefined);
    const changes: MutationRecord[] = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe($('tuner'), { subtree: true, childList: true, characterData: true, attributes: true });
    for (let i = 0; i < 5; i++) tuner.showTunerReading({ ...toneReport(33), rms: 0.0001 });
    for (let i = 0; i < 5; i++) tuner.showTunerReading(toneReport(40));
    await Promise.resolve();
    observer.disconnect();
    // Only the switch from the idle text to the note: no rewrite for the repeated readings.
    const written = changes.filter((c) => c.type !== 'attributes' || c.attributeName !== 'style');
    expect(written.length).toBeLessThanOrEqual(4);
    expect($('tuner-note').textContent).toBe('E2');
  });

  it('shows the same note again after an idle reading', () => {
    tuner.showTunerReading(toneReport(45 - 0.2));
    tuner.showTunerReading(undefined, true);
    tuner.showTunerReading(toneReport(45 - 0.2));
    expect([$('tuner-note').textContent, $('tuner-cents').textContent]).toEqual(['A2', '-20 ct']);
    expect($('tuner').hasAttribute('data-pitch')).toBe(true);
  });

  describe('custom properties', () => {
    afterEach(() => vi.restoreAllMocks());

    it('moves the needle without writing a custom property, whatever the readings', () => {
      // The engine keeps memory for every custom-property write and gives it back only with the
      // page: at 25 readings a second that grew the page by megabytes a minute.
      const setProperty = vi.spyOn(CSSStyleDeclaration.prototype, 'setProperty');
      for (let i = 0; i < 50; i++) tuner.showTunerReading(toneReport(33 + (i % 9) / 20 - 0.2));
      const custom = setProperty.mock.calls.filter(([name]) => name.startsWith('--'));
      expect(custom).toEqual([]);
      expect(setProperty.mock.calls.length).toBeGreaterThan(1);
    });
  });
});

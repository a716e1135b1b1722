// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note, Position } from '../../model/bass-model';
import { buildFretboard } from './fretboard';
import { markerPoint } from './fretboard-geometry';
import { handPath } from './look-ahead';
import { createLookAheadOverlay, type LookAheadOverlay } from './look-ahead-overlay';
import { pointer } from '../../testing/test-support';

// Passed through, counted: what a frame works out.
vi.mock('./fretboard-geometry', async (actual) => {
  const geometry = await actual<typeof import('./fretboard-geometry')>();
  return { ...geometry, markerPoint: vi.fn(geometry.markerPoint) };
});
vi.mock('./look-ahead', async (actual) => {
  const lookAhead = await actual<typeof import('./look-ahead')>();
  return { ...lookAhead, handPath: vi.fn(lookAhead.handPath) };
});

const language = vi.hoisted(() => ({ current: 'en' as 'pl' | 'en' }));
vi.mock('../../text/text', () => ({
  currentLanguage: () => language.current,
  pickText: (pair: readonly [string, string]) => pair[language.current === 'en' ? 1 : 0],
  setPlainText: (el: Element, text: string) => {
    el.textContent = text;
  },
}));

function memoryStorage(values: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(values));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (key) => map.get(key) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (key) => void map.delete(key),
    setItem: (key, value) => void map.set(key, String(value)),
  };
}

const brokenStorage = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('denied');
  },
} as unknown as Storage;

const $ = (selector: string) => document.querySelector(selector) as HTMLElement;
const toggle = () => $('#forecast-toggle') as HTMLInputElement;
const windowInput = () => $('#forecast-window') as HTMLInputElement;

function setUp(storage: Storage | null): { overlay: LookAheadOverlay; changes: () => number } {
  document.body.innerHTML = `
    <label><input id="forecast-toggle" type="checkbox" checked> Look ahead</label>
    <span class="kick-knob forecast-knob"><input id="forecast-window" type="range" min="0.5" max="2" step="0.1" value="0.9"><i class="kick-dial"></i></span>
    <output id="forecast-seconds">0,9 s</output>
    <strong id="current-note"></strong><span id="current-position"></span><strong id="next-note"></strong><span id="next-position"></span><p id="shift"></p>
    <div id="fretboard"></div>`;
  buildFretboard(document, { prefersReducedMotion: () => false });
  const overlay = createLookAheadOverlay(document, storage);
  let count = 0;
  overlay.bindLookAhead(() => (count += 1));
  return { overlay, changes: () => count };
}

beforeEach(() => {
  language.current = 'en';
});

describe('look-ahead controls', () => {
  it('sits above the strings and below the aura and the markers', () => {
    setUp(null);
    const classes = [...$('#fretboard').children].map((el) => el.getAttribute('class'));
    expect(classes.indexOf('forecast-layer')).toBe(classes.indexOf('place note-aura') - 1);
    expect(classes.lastIndexOf('place string-label')).toBeLessThan(classes.indexOf('forecast-layer'));
    expect($('.forecast-layer').getAttribute('aria-hidden')).toBe('true');
  });

  it.each([
    ['nothing stored', {}, true, '0.9'],
    ['off and 1.4', { 'vel-kor-forecast': 'off', 'vel-kor-forecast-seconds': '1.4' }, false, '1.4'],
    ['a window of 3', { 'vel-kor-forecast-seconds': '3' }, true, '0.9'],
    ['a window that is no number', { 'vel-kor-forecast-seconds': 'soon' }, true, '0.9'],
    ['an empty window', { 'vel-kor-forecast-seconds': '' }, true, '0.9'],
  ])('starts from %s', (_, stored, on, seconds) => {
    setUp(memoryStorage(stored));
    expect(toggle().checked).toBe(on);
    expect(windowInput().value).toBe(seconds);
    expect(windowInput().disabled).toBe(!on);
    expect($('.forecast-layer').hidden).toBe(!on);
  });

  it('keeps the defaults when storage fails', () => {
    const { changes } = setUp(brokenStorage);
    expect(toggle().checked).toBe(true);
    toggle().checked = false;
    toggle().dispatchEvent(new Event('change'));
    expect(changes()).toBe(1);
    expect($('.forecast-layer').hidden).toBe(true);
  });

  it('stores both keys after a change and survives a restart switched off', () => {
    const storage = memoryStorage();
    const { changes } = setUp(storage);
    toggle().checked = false;
    toggle().dispatchEvent(new Event('change'));
    expect(storage.getItem('vel-kor-forecast')).toBe('off');
    expect(storage.getItem('vel-kor-forecast-seconds')).toBe('0.9');
    expect(changes()).toBe(1);
    setUp(storage);
    expect(toggle().checked).toBe(false);
  });

  it('drags the window knob in tenths at 0.02 s per pixel and writes the text in both languages', () => {
    const storage = memoryStorage();
    const { changes } = setUp(storage);
    expect($('#forecast-seconds').textContent).toBe('0.9 s');
    windowInput().dispatchEvent(pointer('pointerdown', 0, 100));
    windowInput().dispatchEvent(pointer('pointermove', 0, 99)); // 0.92 rounds to 0.9: nothing changes
    expect(changes()).toBe(0);
    windowInput().dispatchEvent(pointer('pointermove', 0, 90));
    expect(windowInput().value).toBe('1.1');
    expect(storage.getItem('vel-kor-forecast-seconds')).toBe('1.1');
    expect($('#forecast-seconds').textContent).toBe('1.1 s');
    expect(windowInput().getAttribute('aria-valuetext')).toBe('1.1 s');
    expect(parseFloat($('.forecast-knob').style.getPropertyValue('--turn'))).toBeCloseTo(-28, 10);
    windowInput().dispatchEvent(pointer('pointermove', 0, -500));
    expect(windowInput().value).toBe('2');
    language.current = 'pl';
    document.dispatchEvent(new Event('vel-kor-language'));
    expect($('#forecast-seconds').textContent).toBe('2,0 s');
    expect(changes()).toBe(2);
  });
});

describe('renderLookAhead', () => {
  const pos = (string: number, fret: number, anchor = 1): Position => ({ string, fret, anchor, finger: fret === 0 ? 0 : 1 });
  const notes: Note[] = [10.0, 10.3, 10.8, 11.85].map((start) => ({ midi: 40, start, end: start + 0.1 }));
  const positions = [pos(1, 0), pos(2, 2), pos(3, 4, 3), pos(0, 5, 4)];
  const loop = { start: 10, end: 12, enabled: true };

  it('shows the spots of an enabled loop wrapping at t = 11.8', () => {
    const { overlay } = setUp(null);
    overlay.renderLookAhead(notes, positions, 11.8, 1, pos(0, 3), loop);
    const shown = [...document.querySelectorAll<HTMLElement>('.forecast-spot')].filter((s) => !s.hidden);
    expect(shown.map((s) => [s.dataset.string, s.dataset.fret])).toEqual([
      ['E', '5'],
      ['A', '0'],
      ['D', '2'],
    ]);
    const spot = shown[2];
    const c = 1 - 0.5 / 0.9;
    expect(parseFloat(spot.style.getPropertyValue('opacity'))).toBeCloseTo(0.14 + 0.51 * c, 3);
    expect(Number(/^scale\((.*)\)$/.exec(spot.style.transform)?.[1])).toBeCloseTo(0.62 + 0.38 * c, 3);
    expect(parseFloat(spot.style.getPropertyValue('offset-position'))).toBe(markerPoint(2, 2).x);
    const [horizontal, vertical] = [...document.querySelectorAll('.forecast-trajectory')];
    expect(horizontal.querySelector('polyline')!.getAttribute('points')!.split(' ')).toHaveLength(4);
    expect(horizontal.querySelector('rect')!.getAttribute('height')).toBe('68');
    expect(vertical.querySelector('rect')!.getAttribute('width')).toBe('72');
    const v = markerPoint(0, 3, { orientation: 'vertical', invertStrings: false, leftHanded: false });
    expect(vertical.querySelector('polyline')!.getAttribute('points')!.startsWith(`${v.x},${v.y} `)).toBe(true);
  });

  it('rewrites the drawings only when the path changes', () => {
    const { overlay } = setUp(null);
    overlay.renderLookAhead(notes, positions, 9.5, 1, null, null);
    const line = document.querySelector('.forecast-trajectory polyline')!;
    line.setAttribute('points', 'kept');
    overlay.renderLookAhead(notes, positions, 9.52, 1, null, null);
    expect(line.getAttribute('points')).toBe('kept');
    overlay.renderLookAhead(notes, positions, 10.1, 1, pos(1, 0), null);
    expect(line.getAttribute('points')).not.toBe('kept');
  });

  it('leaves the hand box untouched when only the path through it changes', async () => {
    const { overlay } = setUp(null);
    overlay.renderLookAhead(notes, positions, 9.5, 1, null, null);
    const line = document.querySelector('.forecast-trajectory polyline')!;
    const before = line.getAttribute('points');
    const observer = new MutationObserver(() => {});
    for (const rect of document.querySelectorAll('.forecast-trajectory rect')) observer.observe(rect, { attributes: true });
    overlay.renderLookAhead(notes, positions, 9.52, 1, pos(1, 0), null);
    expect(line.getAttribute('points')).not.toBe(before);
    expect(observer.takeRecords()).toEqual([]);
    observer.disconnect();
  });

  it('does nothing while switched off', () => {
    const { overlay } = setUp(memoryStorage({ 'vel-kor-forecast': 'off' }));
    overlay.renderLookAhead(notes, positions, 9.5, 1, null, null);
    expect([...document.querySelectorAll<HTMLElement>('.forecast-spot')].every((s) => s.hidden)).toBe(true);
    expect(document.querySelector('.forecast-trajectory polyline')!.hasAttribute('points')).toBe(false);
  });
});

describe('spots while a song plays', () => {
  afterEach(() => vi.restoreAllMocks());

  it('move and fade without a custom-property write, note after note and frame after frame', () => {
    // The engine keeps memory for every custom-property write and gives it back only with the page.
    const { overlay } = setUp(null);
    const notes: Note[] = Array.from({ length: 12 }, (_, i) => ({ midi: 28 + i, start: i * 0.25, end: i * 0.25 + 0.2 }));
    const positions = notes.map((_, i): Position => ({ string: i % 4, fret: (i * 3) % 12, anchor: 1, finger: 1 }));
    const writes = vi.spyOn(CSSStyleDeclaration.prototype, 'setProperty');
    for (let t = 0; t < 2.5; t += 1 / 60) overlay.renderLookAhead(notes, positions, t, 1, positions[Math.floor(t / 0.25)] ?? null, null);
    expect(writes.mock.calls.filter(([name]) => name.startsWith('--'))).toEqual([]);
    expect(writes.mock.calls.filter(([name]) => name === 'offset-position').length).toBeGreaterThan(10);
  });

  it('read the window from the knob only when it changes, not on every frame', () => {
    const { overlay } = setUp(null);
    const notes: Note[] = [{ midi: 40, start: 1.5, end: 1.7 }];
    const positions = [{ string: 1, fret: 2, anchor: 1, finger: 1 }];
    const read = vi.spyOn(HTMLInputElement.prototype, 'value', 'get');
    for (let t = 0; t < 0.5; t += 1 / 60) overlay.renderLookAhead(notes, positions, t, 1, null, null);
    expect(read).not.toHaveBeenCalled();
    expect([...document.querySelectorAll<HTMLElement>('.forecast-spot')].filter((spot) => !spot.hidden)).toHaveLength(0);
    read.mockRestore();
    windowInput().value = '1.5';
    windowInput().dispatchEvent(new Event('input'));
    overlay.renderLookAhead(notes, positions, 0.1, 1, null, null);
    expect([...document.querySelectorAll<HTMLElement>('.forecast-spot')].filter((spot) => !spot.hidden)).toHaveLength(1);
  });

  it('work out places and the hand path only when the coming positions change, not on every frame', () => {
    // Made on every frame, their points and texts were garbage the engine kept for minutes.
    const { overlay } = setUp(null);
    const notes: Note[] = Array.from({ length: 12 }, (_, i) => ({ midi: 28 + i, start: i * 0.25, end: i * 0.25 + 0.2 }));
    const positions = notes.map((_, i): Position => ({ string: i % 4, fret: (i * 3) % 12, anchor: 1, finger: 1 }));
    const frame = (t: number) => overlay.renderLookAhead(notes, positions, t, 1, positions[Math.floor(t / 0.25)] ?? null, null);
    frame(0.3);
    const opacities = () => [...document.querySelectorAll<HTMLElement>('.forecast-spot')].map((spot) => spot.style.opacity);
    const before = opacities();
    vi.mocked(markerPoint).mockClear();
    vi.mocked(handPath).mockClear();
    // The next note enters the 0.9 s window at t = 0.35; at 0.5 the first spot sounds and all move on.
    for (let t = 0.3 + 1 / 60; t < 0.345; t += 1 / 60) frame(t);
    expect(opacities()).not.toEqual(before);
    expect(markerPoint).not.toHaveBeenCalled();
    expect(handPath).not.toHaveBeenCalled();
    frame(0.51);
    expect(markerPoint).toHaveBeenCalled();
    expect(handPath).toHaveBeenCalled();
  });

  it('draws a place and a hand path it showed before with the texts it made then', () => {
    // A loop shows the same few paths and places over and over: new texts on every note were
    // garbage the engine kept for minutes.
    const { overlay } = setUp(null);
    const notes: Note[] = Array.from({ length: 12 }, (_, i) => ({ midi: 28 + i, start: i * 0.25, end: i * 0.25 + 0.2 }));
    const positions = notes.map((_, i): Position => ({ string: i % 4, fret: (i * 3) % 12, anchor: 1, finger: 1 }));
    const loop = { start: 0, end: 3, enabled: true };
    const frame = (t: number) => overlay.renderLookAhead(notes, positions, t, 1, positions[Math.floor(t / 0.25)] ?? null, loop);
    const drawn = () => [...document.querySelectorAll('.forecast-trajectory polyline, .forecast-trajectory rect, .forecast-spot')].map((el) => el.outerHTML);
    const firstPass: string[][] = [];
    for (let t = 0.1; t < 3; t += 0.25) {
      frame(t);
      firstPass.push(drawn());
    }
    vi.mocked(markerPoint).mockClear();
    vi.mocked(handPath).mockClear();
    const secondPass: string[][] = [];
    for (let t = 0.1; t < 3; t += 0.25) {
      frame(t);
      secondPass.push(drawn());
    }
    expect(secondPass).toEqual(firstPass);
    expect(markerPoint).not.toHaveBeenCalled();
    expect(handPath).not.toHaveBeenCalled();
  });
});

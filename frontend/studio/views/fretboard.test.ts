// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note, Position } from '../../model/bass-model';
import { boardOrientation, fretLine, fretMiddle, markerPoint, stringAcross, type OrientationSettings } from './fretboard-geometry';
import { buildFretboard, type FretboardView } from './fretboard';

// Passed through, counted: every text a frame makes.
const madeTexts = vi.hoisted(() => ({ count: 0 }));
vi.mock('../../text/number-texts', async (actual) => {
  const texts = await actual<typeof import('../../text/number-texts')>();
  return {
    createNumberTexts: (format: (value: number) => string, steps?: number) =>
      texts.createNumberTexts((value) => {
        madeTexts.count += 1;
        return format(value);
      }, steps),
  };
});

// Passed through, counted: every offset text worked out for a place on the board.
const madeOffsets = vi.hoisted(() => ({ count: 0 }));
vi.mock('./board-placement', async (actual) => {
  const placement = await actual<typeof import('./board-placement')>();
  return {
    watchBoardPlacement: (board: HTMLElement) => {
      const watched = placement.watchBoardPlacement(board);
      const offsetPosition = watched.offsetPosition;
      watched.offsetPosition = (along, across) => {
        madeOffsets.count += 1;
        return offsetPosition(along, across);
      };
      return watched;
    },
  };
});

const language = vi.hoisted(() => ({ current: 'en' as 'pl' | 'en' }));
vi.mock('../../text/text', () => ({
  currentLanguage: () => language.current,
  pickText: (pair: readonly [string, string]) => pair[language.current === 'en' ? 1 : 0],
  setPlainText: (el: Element, text: string) => {
    el.textContent = text;
  },
}));

const note = (midi: number, start: number, end: number): Note => ({ midi, start, end });
const pos = (string: number, fret: number, anchor: number, finger: number): Position => ({ string, fret, anchor, finger });

let reducedMotion = false;
let view: FretboardView;
const $ = (selector: string) => document.querySelector(selector) as HTMLElement;
const text = (id: string) => document.getElementById(id)!.textContent;
const current = () => $('.marker[data-kind="current"]');
const next = () => $('.marker[data-kind="next"]');
const ring = (kind: 'current' | 'next') => $(`.marker-ring[data-kind="${kind}"]`);
/** Where a moving piece shows: its offset position, percent of the board. */
const shownAt = (el: HTMLElement) => el.style.getPropertyValue('offset-position').split(' ').map(parseFloat);

afterEach(() => vi.restoreAllMocks());

beforeEach(() => {
  language.current = 'en';
  reducedMotion = false;
  document.body.innerHTML = `
    <strong id="current-note">—</strong><span id="current-position"></span>
    <strong id="next-note">—</strong><span id="next-position"></span>
    <p id="shift"></p><div id="fretboard"></div>`;
  view = buildFretboard(document, { prefersReducedMotion: () => reducedMotion });
});

describe('buildFretboard', () => {
  it('builds the neck once in drawing order', () => {
    const board = $('#fretboard');
    const classes = [...board.children].map((el) => el.getAttribute('class'));
    expect(classes.slice(0, 4)).toEqual(['neck-backdrop', 'neck-outline', 'neck-outline', 'place string-pluck']);
    expect(classes.slice(-6)).toEqual([
      'place note-aura',
      'fret-handoff',
      'place marker',
      'place marker-ring',
      'place marker',
      'place marker-ring',
    ]);
    expect([...board.querySelectorAll('.marker, .marker-ring')].map((el) => (el as HTMLElement).dataset.kind)).toEqual([
      'next',
      'next',
      'current',
      'current',
    ]);
    expect(board.querySelectorAll('.fret-wire')).toHaveLength(22);
    expect(board.querySelectorAll('.fret-label')).toHaveLength(21);
    expect(board.querySelectorAll('.fret-label[data-landmark]')).toHaveLength(9);
    expect(board.querySelectorAll('.fret-dot')).toHaveLength(10);
    expect(board.querySelectorAll('.fret-dot[data-fret="12"]')).toHaveLength(2);
    expect([...board.querySelectorAll('.neck-string')].map((el) => (el as HTMLElement).dataset.string)).toEqual(['E', 'A', 'D', 'G']);
    expect([...board.querySelectorAll('.neck-outline')].map((el) => el.getAttribute('data-axis'))).toEqual(['horizontal', 'vertical']);
    expect([...board.querySelector('.neck-outline')!.children].map((el) => el.getAttribute('class'))).toEqual([
      'neck-headstock',
      'neck-binding',
      'neck-bevel',
    ]);
  });

  it('places wires, inlays and strings by the neck geometry', () => {
    const nut = $('.fret-wire[data-fret="0"]');
    const last = $('.fret-wire[data-fret="21"]');
    expect(nut.style.getPropertyValue('--along')).toBe('9%');
    expect(nut.style.getPropertyValue('--edge')).toBe('19%');
    expect(parseFloat(last.style.getPropertyValue('--edge'))).toBeCloseTo(10, 10);
    expect(parseFloat($('.fret-dot[data-fret="5"]').style.getPropertyValue('--along'))).toBeCloseTo(fretMiddle[5], 10);
    const g = $('.neck-string[data-string="G"]');
    const a = stringAcross(3, 3);
    expect(g.style.getPropertyValue('--horizontal')).toContain(`3% ${a - 0.9}%`);
    expect(g.style.getPropertyValue('--vertical')).toContain(`${100 - (a - 0.9)}% 3%`);
  });
});

describe('showNoteCards', () => {
  it('shows a rest without notes', () => {
    view.showNoteCards(null, null, null, null, null);
    view.animateFretboard(0, null, null);
    expect(current().hidden).toBe(true);
    expect(next().hidden).toBe(true);
    expect(ring('current').hidden && ring('next').hidden).toBe(true);
    expect($('.note-aura').hidden).toBe(true);
    expect([text('current-note'), text('next-note'), text('current-position'), text('next-position'), text('shift')]).toEqual([
      'Rest',
      '—',
      '',
      '',
      '',
    ]);
  });

  it('lights the nut and the string for an open-string note', () => {
    view.showNoteCards(note(28, 0, 1), note(31, 1, 2), pos(0, 0, 1, 0), pos(0, 3, 1, 4), null);
    expect(current().textContent).toBe('0');
    expect(shownAt(current())[0]).toBe(5.5);
    for (const kind of ['current', 'next'] as const) {
      const marker = $(`.marker[data-kind="${kind}"]`);
      expect([ring(kind).hidden, ...shownAt(ring(kind))]).toEqual([false, ...shownAt(marker)]);
    }
    expect($('.fret-wire[data-fret="0"]').classList.contains('active-fret')).toBe(true);
    expect($('.neck-string[data-string="E"]').classList.contains('active-string')).toBe(true);
    expect([text('current-note'), text('current-position'), text('next-note'), text('next-position')]).toEqual([
      'E1',
      'Open E string',
      'G1',
      'E string · fret 3 · finger 4',
    ]);
    view.showNoteCards(note(38, 2, 3), null, pos(2, 5, 3, 4), null, null);
    expect(document.querySelectorAll('.active-fret')).toHaveLength(1);
    expect($('.fret-wire[data-fret="5"]').classList.contains('active-fret')).toBe(true);
    // The next note on the same string and fret keeps them lit; a rest puts them out.
    view.showNoteCards(note(38, 3, 4), null, pos(2, 5, 3, 4), null, null);
    expect([...document.querySelectorAll('.active-fret, .active-string')].map((el) => (el as HTMLElement).dataset.fret ?? (el as HTMLElement).dataset.string)).toEqual(['5', 'D']);
    view.showNoteCards(null, null, null, null, null);
    expect(document.querySelectorAll('.active-fret, .active-string')).toHaveLength(0);
    expect(current().hidden && $('.note-aura').hidden).toBe(true);
  });

  it('marks coincident positions without a hand-off or hint', () => {
    view.showNoteCards(note(38, 0, 1), note(38, 1, 2), pos(2, 0, 1, 0), pos(2, 0, 1, 0), null);
    expect(next().hasAttribute('data-coincident')).toBe(true);
    view.animateFretboard(0.99, note(38, 0, 1), 1);
    expect($('.fret-handoff').style.getPropertyValue('opacity')).toBe('0');
    expect(text('shift')).toBe('');
  });

  it('hands off from the previous position during a rest', () => {
    view.showNoteCards(null, note(43, 5, 6), null, pos(3, 0, 1, 0), pos(1, 2, 1, 2));
    expect(current().hidden).toBe(true);
    view.animateFretboard(4, null, 5);
    const ghost = $('.fret-handoff');
    const from = markerPoint(1, 2);
    const to = markerPoint(3, 0);
    const f = 1 - 1 / 2.5;
    const e = f * f * (3 - 2 * f);
    expect(shownAt(ghost)[0]).toBeCloseTo(from.x + (to.x - from.x) * e, 2);
    expect(shownAt(ghost)[1]).toBeCloseTo(from.y + (to.y - from.y) * e, 2);
    expect(parseFloat(ghost.style.getPropertyValue('opacity'))).toBeCloseTo(Math.sin(Math.PI * f) * 0.85, 3);
  });
});

describe('animateFretboard timing', () => {
  const rest = () => view.showNoteCards(null, note(33, 10, 11), null, pos(1, 0, 1, 0), pos(0, 3, 1, 4));

  it.each([
    // t, rate, prepare, imminent, countdown en, countdown pl, ghost moves
    [5, 1, false, false, 'In 5.0 s', 'Za 5,0 s', false],
    [7.6, 1, true, false, 'In 2.4 s', 'Za 2,4 s', true],
    [9.92, 1, true, true, 'In 0.1 s', 'Za 0,1 s', true],
    [8.8, 0.5, true, false, 'In 2.4 s', 'Za 2,4 s', true],
    [8.7, 0.5, false, false, 'In 2.6 s', 'Za 2,6 s', false],
    [9.96, 0.5, true, true, 'In 0.1 s', 'Za 0,1 s', true],
  ] as const)('at t = %f, rate %f', (t, rate, prepare, imminent, en, pl, ghostMoves) => {
    rest();
    view.animateFretboard(t, null, 10, rate);
    expect(next().hasAttribute('data-prepare')).toBe(prepare);
    expect(next().hasAttribute('data-imminent')).toBe(imminent);
    expect(text('shift')).toBe(en);
    expect(parseFloat($('.fret-handoff').style.getPropertyValue('opacity')) > 0).toBe(ghostMoves);
    language.current = 'pl';
    view.animateFretboard(t, null, 10, rate);
    expect(text('shift')).toBe(pl);
  });

  it('closes the beat ring over the last 0.36 s and lights imminent in the last 0.09 s', () => {
    view.showNoteCards(note(28, 9, 9.9), note(33, 10, 11), pos(0, 0, 1, 0), pos(1, 0, 1, 0), null);
    view.animateFretboard(9.82, note(28, 9, 9.9), 10);
    expect(parseFloat(ring('next').style.opacity)).toBeCloseTo(0.5, 10);
    expect(Number(/^scale\((.*)\)$/.exec(ring('next').style.transform)?.[1])).toBeCloseTo(1.6, 10);
    expect(next().hasAttribute('data-imminent')).toBe(false);
    expect(next().hasAttribute('data-prepare')).toBe(false);
    view.animateFretboard(9.92, note(28, 9, 9.9), 10);
    expect(next().hasAttribute('data-imminent')).toBe(true);
  });

  it.each([
    [0.1, 1, true],
    [0.2, 1, false],
    [0.1, 0.5, false], // 0.1 s of track at half tempo is 0.2 s of wall clock
    [0.05, 0.5, true],
  ])('pulses for 0.28 s of wall-clock time: %f s into the note at rate %f hits = %s', (elapsed, rate, hit) => {
    const sounding = note(38, 2, 3);
    view.showNoteCards(sounding, null, pos(2, 5, 3, 4), null, null);
    view.animateFretboard(2 + elapsed, sounding, null, rate);
    expect(current().hasAttribute('data-hit')).toBe(hit);
    const u = Math.min(1, elapsed / (0.28 * rate));
    expect(parseFloat(ring('current').style.opacity)).toBeCloseTo((1 - u) * 0.96, 3);
    expect(Number(/scale\((.*)\)/.exec(ring('current').style.transform)?.[1])).toBeCloseTo(1 + 1.45 * (1 - (1 - u) ** 3), 3);
  });

  it.each([
    // string, fret, where the vibrating stretch starts
    [2, 5, fretLine[5]],
    [0, 0, fretLine[0]], // an open string vibrates from the nut
  ])('vibrates string %i played at fret %i from its wire to the body end and stops after the pulse', (string, fret, from) => {
    const sounding = note(38, 2, 3);
    view.showNoteCards(sounding, null, pos(string, fret, 3, 4), null, null);
    const pluck = $('.string-pluck');
    // Board units are written as they are; the test document drops values it cannot parse.
    const writes = vi.spyOn(pluck.style, 'setProperty');
    const written = (name: string) =>
      writes.mock.calls.filter(([property, value]) => property === name && (name !== 'transform' || value?.includes('skewY'))).at(-1)?.[1];
    const end = stringAcross(string, 99);
    for (const t of [2.03, 2.1, 2.2]) {
      view.animateFretboard(t, sounding, null);
      const u = (t - 2) / 0.28;
      const swing = Math.sin(6 * Math.PI * u) * (1 - u) ** 2 * 1.15;
      // Its body end on the string at the bridge end, reaching back to the played fret's wire.
      expect([parseFloat(pluck.style.left), parseFloat(pluck.style.top)]).toEqual([99, end]);
      expect(written('width')).toBe(`${99 - from}cqw`);
      // The fret end lies on the string, displaced across by the decaying swing.
      const skew = /^rotate\(0deg\) scale\(1, 1\) skewY\(atan2\((.*)cqh, (.*)cqw\)\)$/.exec(written('transform') ?? '');
      expect(Number(skew?.[2])).toBeCloseTo(99 - from, 10);
      expect(end - Number(skew?.[1])).toBeCloseTo(stringAcross(string, from) + swing, 3);
      expect(parseFloat(pluck.style.opacity)).toBeCloseTo((1 - u) * 0.85, 3);
    }
    view.animateFretboard(2.5, sounding, null);
    expect(pluck.style.getPropertyValue('opacity')).toBe('0');
    view.showNoteCards(null, null, null, null, null);
    view.animateFretboard(3.1, null, null);
    expect(pluck.style.getPropertyValue('opacity')).toBe('0');
  });

  it('keeps states and texts but no motion when reduced motion is preferred', () => {
    reducedMotion = true;
    rest();
    view.animateFretboard(9.95, null, 10);
    expect(next().hasAttribute('data-prepare')).toBe(true);
    expect(next().hasAttribute('data-imminent')).toBe(true);
    expect(text('shift')).toBe('In 0.1 s');
    expect($('.fret-handoff').style.getPropertyValue('opacity')).toBe('');
    expect(ring('current').style.transform).toBe('');
  });
});

describe('moving pieces', () => {
  const notes = [note(28, 0, 0.4), note(33, 0.5, 0.9), note(38, 1, 1.4), note(43, 2, 2.4)];
  const places = [pos(0, 0, 1, 0), pos(1, 2, 1, 2), pos(2, 5, 3, 4), pos(3, 7, 5, 1)];

  it('writes no custom property while a song plays, note after note and frame after frame', () => {
    // The engine keeps memory for every custom-property write and gives it back only with the page.
    const writes = vi.spyOn(CSSStyleDeclaration.prototype, 'setProperty');
    let shown = -2;
    for (let t = 0; t < 2.5; t += 1 / 60) {
      const index = notes.findIndex((n) => t >= n.start && t < n.end);
      const nextIndex = notes.findIndex((n) => n.start > t);
      const key = index * 10 + nextIndex;
      if (key !== shown) {
        shown = key;
        const previous = places[Math.max(0, nextIndex - 1)] ?? null;
        view.showNoteCards(notes[index] ?? null, notes[nextIndex] ?? null, places[index] ?? null, places[nextIndex] ?? null, previous);
      }
      view.animateFretboard(t, notes[index] ?? null, notes[nextIndex]?.start ?? null);
    }
    expect(writes.mock.calls.filter(([name]) => name.startsWith('--'))).toEqual([]);
    expect(writes.mock.calls.length).toBeGreaterThan(100);
  });

  it.each<[OrientationSettings]>([
    [{ orientation: 'horizontal', invertStrings: false, leftHanded: false }],
    [{ orientation: 'horizontal', invertStrings: true, leftHanded: true }],
    [{ orientation: 'vertical', invertStrings: false, leftHanded: false }],
    [{ orientation: 'vertical', invertStrings: true, leftHanded: true }],
  ])('shows the markers where the layout draws the neck (%o) and follows its changes', async (settings) => {
    document.body.innerHTML = `
      <main id="studio" data-neck="horizontal">
        <strong id="current-note">—</strong><span id="current-position"></span>
        <strong id="next-note">—</strong><span id="next-position"></span>
        <p id="shift"></p><div id="fretboard"></div>
      </main>`;
    view = buildFretboard(document, { prefersReducedMotion: () => false });
    view.showNoteCards(notes[2]!, notes[3]!, places[2]!, places[3]!, null);
    const studio = document.getElementById('studio')!;
    const signs = boardOrientation(settings);
    studio.setAttribute('data-neck', settings.orientation);
    studio.style.setProperty('--fret-order', String(signs.along));
    studio.style.setProperty('--string-order', String(signs.across));
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (const [piece, place] of [
      [current(), places[2]!],
      [ring('current'), places[2]!],
      [next(), places[3]!],
    ] as const) {
      const expected = markerPoint(place.string, place.fret, settings);
      const [x, y] = shownAt(piece);
      expect(x).toBeCloseTo(expected.x, 10);
      expect(y).toBeCloseTo(expected.y, 10);
    }
  });
});

describe('a loop coming round', () => {
  it('plays its notes again from the texts made the first time round', () => {
    const first = note(38, 2, 2.4);
    const second = note(45, 2.5, 3);
    const round = () => {
      view.showNoteCards(first, second, pos(2, 5, 3, 4), pos(3, 7, 5, 3), null);
      for (let t = 2; t < 2.5; t += 1 / 60) view.animateFretboard(t, first, 2.5);
      view.showNoteCards(second, null, pos(3, 7, 5, 3), null, pos(2, 5, 3, 4));
      for (let t = 2.5; t < 3; t += 1 / 60) view.animateFretboard(t, second, null);
    };
    round();
    expect(madeTexts.count).toBeGreaterThan(0);
    expect(madeOffsets.count).toBeGreaterThan(0);
    const shown = [current(), next(), ring('current'), ring('next')].map(shownAt);
    madeTexts.count = 0;
    madeOffsets.count = 0;
    round();
    expect(madeTexts.count).toBe(0);
    expect(madeOffsets.count).toBe(0);
    expect([current(), next(), ring('current'), ring('next')].map(shownAt)).toEqual(shown);
  });
});

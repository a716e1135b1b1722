// The studio views in the real engine: the development page at its fixed state (demo phrase three
// times over, loop 10 to 12 s, t = 11.8 s) in every board orientation.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { boardOrientation, fretLine, markerPoint, stringAcross, type OrientationSettings } from '../frontend/studio/views/fretboard-geometry';
import { artifactsDir, openDevPages, type DevPage } from './harness/dev-page';

interface Placed {
  kind: string;
  string: number;
  fret: number;
  x: number;
  y: number;
}

interface BoardReading {
  board: { left: number; top: number; width: number; height: number };
  placed: Placed[];
}

const orientations: [string, string, OrientationSettings][] = [
  ['horizontal', 'neck=horizontal', { orientation: 'horizontal', invertStrings: false, leftHanded: false }],
  ['horizontal-left-flipped', 'neck=horizontal&left=1&strings=flipped', { orientation: 'horizontal', invertStrings: true, leftHanded: true }],
  ['vertical', 'neck=vertical', { orientation: 'vertical', invertStrings: false, leftHanded: false }],
  ['vertical-left', 'neck=vertical&left=1', { orientation: 'vertical', invertStrings: false, leftHanded: true }],
];

/** A canonical board point (along, across) where the display mapping shows it, in board percent. */
function shownPoint(settings: OrientationSettings, along: number, across: number): { x: number; y: number } {
  const signs = boardOrientation(settings);
  const o = 50 + (along - 50) * signs.along;
  const a = 50 + (across - 50) * signs.across;
  return settings.orientation === 'horizontal' ? { x: o, y: a } : { x: 100 - a, y: o };
}

// Reads the centres of the shown markers, their rings and the look-ahead spots with their string and fret.
const readBoard = `
  const names = ['E', 'A', 'D', 'G'];
  const board = document.getElementById('fretboard').getBoundingClientRect();
  const placed = [];
  const current = window.velkorViews.positions();
  for (const el of document.querySelectorAll('#fretboard .marker, #fretboard .marker-ring, #fretboard .forecast-spot')) {
    if (el.hidden || el.closest('[hidden]')) continue;
    const rect = el.getBoundingClientRect();
    const kind = el.classList.contains('forecast-spot') ? 'spot' : el.dataset.kind;
    const position = kind === 'spot' ? { string: names.indexOf(el.dataset.string), fret: Number(el.dataset.fret) } : current[kind];
    placed.push({ kind, string: position.string, fret: position.fret, x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 });
  }
  return { board: { left: board.left, top: board.top, width: board.width, height: board.height }, placed };`;

describe('studio views in the real engine', () => {
  let page: DevPage;
  beforeAll(async () => {
    page = await openDevPages();
    mkdirSync(artifactsDir, { recursive: true });
  });
  afterAll(async () => {
    await page?.close();
  });

  it.each(orientations)('places markers and spots by markerPoint on the %s board', async (name, query, settings) => {
    await page.open(`dev/views.html?${query}`);
    const reading = await page.run<BoardReading>(readBoard);
    writeFileSync(join(artifactsDir, `views-${name}.png`), Buffer.from(await page.session.takeScreenshot(), 'base64'));
    expect(reading.placed.map((p) => p.kind)).toEqual(expect.arrayContaining(['current', 'next', 'spot']));
    const { board } = reading;
    for (const p of reading.placed) {
      const expected = markerPoint(p.string, p.fret, settings);
      const x = ((p.x - board.left) / board.width) * 100;
      const y = ((p.y - board.top) / board.height) * 100;
      expect(Math.abs(x - expected.x), `${p.kind} ${p.string}/${p.fret} across x`).toBeLessThanOrEqual(0.5);
      expect(Math.abs(y - expected.y), `${p.kind} ${p.string}/${p.fret} across y`).toBeLessThanOrEqual(0.5);
    }
  });

  it('keeps the box of a piece that has nothing to show and only makes it invisible, at a rest and again at the next note', async () => {
    await page.open('dev/views.html');
    const read = (t: number) =>
      page.run<{ name: string; hidden: boolean; visibility: string; width: number }[]>(`
        window.velkorViews.setTime(${t});
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const pieces = document.querySelectorAll('#fretboard .marker, #fretboard .marker-ring, #fretboard .note-aura, #fretboard .forecast-spot');
        return [...pieces].map((el) => ({
          name: el.className + ' ' + (el.dataset.kind ?? ''),
          hidden: el.hidden,
          visibility: getComputedStyle(el).visibility,
          width: el.getBoundingClientRect().width,
        }));`);
    // A rest before the D2 at 10.48 s, the hit of that note, then the same rest again.
    for (const [t, resting] of [[7.8, true], [10.56, false], [7.8, true]] as const) {
      const pieces = await read(t);
      const current = pieces.filter((p) => p.name.endsWith(' current') && !p.name.includes('marker-ring'));
      expect(current.map((p) => p.hidden), `t = ${t}`).toEqual([resting]);
      for (const piece of pieces) {
        expect(piece.visibility, `${piece.name} at ${t}`).toBe(piece.hidden ? 'hidden' : 'visible');
        expect(piece.width, `${piece.name} at ${t}`).toBeGreaterThan(0);
      }
    }
  });

  it('lights the Next card while the next marker prepares, and only then', async () => {
    await page.open('dev/views.html');
    const read = (t: number) =>
      page.run<{ preparing: boolean; next: string; now: string }>(`
        window.velkorViews.setTime(${t});
        await new Promise((resolve) => requestAnimationFrame(resolve));
        return {
          preparing: !!document.querySelector('#fretboard .marker[data-prepare]'),
          next: getComputedStyle(document.querySelector('.note-card.next')).borderTopColor,
          now: getComputedStyle(document.querySelector('.note-card.now')).borderTopColor,
        };`);
    const amber = 'rgb(255, 182, 72)';
    // The rest before the second pass's first note at 8 s, a note sounding, the rest after the last note.
    const [preparing, sounding, last] = [await read(7.8), await read(9), await read(23.9)];
    expect([preparing.preparing, sounding.preparing, last.preparing]).toEqual([true, false, false]);
    expect(preparing.next).toBe(amber);
    expect(sounding.next).not.toBe(amber);
    expect(last.next).not.toBe(amber);
    expect(preparing.now).not.toBe(amber);
  });

  it.each(orientations)('swings the plucked string from its fret to the body end on the %s board', async (name, query, settings) => {
    await page.open(`dev/views.html?${query}`);
    // Early in the pulse of the D2 at 10.48 s (u = 0.08), where the fret end swings furthest across.
    const reading = await page.run<{ board: DOMRect; bar: DOMRect; current: { string: number; fret: number } }>(`
      window.velkorViews.setTime(10.48 + 0.08 * 0.28);
      await new Promise((resolve) => requestAnimationFrame(resolve));
      return {
        board: document.getElementById('fretboard').getBoundingClientRect().toJSON(),
        bar: document.querySelector('.string-pluck').getBoundingClientRect().toJSON(),
        current: window.velkorViews.positions().current,
      };`);
    writeFileSync(join(artifactsDir, `views-pluck-${name}.png`), Buffer.from(await page.session.takeScreenshot(), 'base64'));
    const { board, bar, current } = reading;
    const shown = (along: number, across: number) => shownPoint(settings, along, across);
    const u = 0.08;
    const from = fretLine[current.fret];
    const ends = [shown(from, stringAcross(current.string, from) + Math.sin(6 * Math.PI * u) * (1 - u) ** 2 * 1.15), shown(99, stringAcross(current.string, 99))];
    // The bar's box, in board percent, spans its two ends (and half its 2.5-pixel thickness around them).
    const box = {
      left: ((bar.left - board.left) / board.width) * 100,
      right: ((bar.right - board.left) / board.width) * 100,
      top: ((bar.top - board.top) / board.height) * 100,
      bottom: ((bar.bottom - board.top) / board.height) * 100,
    };
    const slackX = (2 / board.width) * 100;
    const slackY = (2 / board.height) * 100;
    const xs = ends.map((p) => p.x);
    const ys = ends.map((p) => p.y);
    expect(Math.abs(box.left - Math.min(...xs)), `left ${JSON.stringify(box)} ${JSON.stringify(ends)}`).toBeLessThanOrEqual(slackX);
    expect(Math.abs(box.right - Math.max(...xs)), `right ${JSON.stringify(box)} ${JSON.stringify(ends)}`).toBeLessThanOrEqual(slackX);
    expect(Math.abs(box.top - Math.min(...ys)), `top ${JSON.stringify(box)} ${JSON.stringify(ends)}`).toBeLessThanOrEqual(slackY);
    expect(Math.abs(box.bottom - Math.max(...ys)), `bottom ${JSON.stringify(box)} ${JSON.stringify(ends)}`).toBeLessThanOrEqual(slackY);
  });

  it.each(orientations)('shows the gliding hand-off ghost at its point on the %s board', async (name, query) => {
    await page.open(`dev/views.html?${query}`);
    // The first frame after 9.5 s where the ghost is well on its way between two positions.
    const reading = await page.run<{ board: DOMRect; ghost: DOMRect; shown: number[]; opacity: number }>(`
      const ghost = document.querySelector('.fret-handoff');
      for (let t = 9.5; t < 12; t += 0.01) {
        window.velkorViews.setTime(t);
        if (Number(ghost.style.opacity) > 0.6) break;
      }
      await new Promise((resolve) => requestAnimationFrame(resolve));
      return {
        board: document.getElementById('fretboard').getBoundingClientRect().toJSON(),
        ghost: ghost.getBoundingClientRect().toJSON(),
        shown: ghost.style.getPropertyValue('offset-position').split(' ').map(parseFloat),
        opacity: Number(ghost.style.opacity),
      };`);
    const { board, ghost } = reading;
    expect(reading.opacity).toBeGreaterThan(0.6);
    // The view writes the display point; it lies between the two positions' display points.
    const [shownX, shownY] = reading.shown as [number, number];
    const expected = { x: shownX, y: shownY };
    expect(Number.isFinite(shownX) && Number.isFinite(shownY)).toBe(true);
    const x = ((ghost.left + ghost.width / 2 - board.left) / board.width) * 100;
    const y = ((ghost.top + ghost.height / 2 - board.top) / board.height) * 100;
    expect(Math.abs(x - expected.x), `${name} ghost x`).toBeLessThanOrEqual(0.5);
    expect(Math.abs(y - expected.y), `${name} ghost y`).toBeLessThanOrEqual(0.5);
  });

  it('draws waveform bars where the peaks are, shown as the lane image with the canvas itself not rendered', async () => {
    await page.open('dev/views.html');
    // Window 8 to 16 s; the demo's note at 10.48 s (D2) sounds loud, 15.8 to 16 s is a gap.
    // The neck's shadow is drawn once the studio has shown its first frame.
    const shown = await page.run<{ same: boolean; display: string; shadow: boolean }>(`
      const canvas = document.getElementById('waveform');
      const shadowShown = () =>
        getComputedStyle(document.querySelector('.neck-backdrop'), '::before').backgroundImage.startsWith('url("data:image/png');
      for (let waited = 0; !shadowShown() && waited < 5000; waited += 50) await new Promise((resolve) => setTimeout(resolve, 50));
      return {
        same: getComputedStyle(canvas.parentElement).backgroundImage === 'url("' + canvas.toDataURL('image/png') + '")',
        display: getComputedStyle(canvas).display,
        shadow: shadowShown(),
      };`);
    expect(shown).toEqual({ same: true, display: 'none', shadow: true });
    const heights = await page.run<{ note: number; gap: number; height: number }>(`
      const canvas = document.getElementById('waveform');
      const context = canvas.getContext('2d');
      const column = (t) => {
        const x = Math.round(((t - 8) / 8) * canvas.width);
        const data = context.getImageData(x, 0, 1, canvas.height).data;
        let lit = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i] > 0) lit += 1;
        return lit;
      };
      return { note: Math.max(column(10.49), column(10.5)), gap: Math.max(column(15.86), column(15.9)), height: canvas.height };`);
    expect(heights.note).toBeGreaterThan(heights.height * 0.6);
    expect(heights.gap).toBeLessThan(heights.height * 0.45);
  });

  it('shows the look-ahead wrapping at the loop end and the loop and beat grid on the timeline', async () => {
    await page.open('dev/views.html?lang=pl');
    const state = await page.run<{ shift: string; spots: string[]; region: boolean; bars: number; boxes: number; current: string }>(`
      return {
        shift: document.getElementById('shift').textContent,
        spots: [...document.querySelectorAll('.forecast-spot')].filter((s) => !s.hidden).map((s) => s.dataset.string + s.dataset.fret),
        region: !document.getElementById('loop-region').hidden,
        bars: document.querySelectorAll('#beat-grid .beat-line.is-bar').length,
        boxes: document.querySelectorAll('.timeline-note').length,
        current: document.getElementById('current-note').textContent,
      };`);
    expect(state.current).toBe('G2');
    expect(state.spots).toEqual(['D0']);
    expect(state.region).toBe(true);
    expect(state.bars).toBeGreaterThan(0);
    expect(state.boxes).toBe(12);
  });
});

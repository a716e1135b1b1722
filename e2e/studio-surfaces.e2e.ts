// Surfaces of the studio that the engine draws differently from what the style sheet alone suggests:
// what a drawer lets through, where the loop handles and the note boxes sit against the labels
// beside them, how a long pitch list ends, the level meter at its floor and an upright neck's size.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { fixtureSong } from './harness/fixtures';
import { importFile } from './harness/flow-steps';
import { countChangedPixels, meanLevelInside } from './harness/screenshot-pixels';
import { click } from './harness/studio-page';

const settle = 'await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));';

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const overlaps = (a: Box, b: Box) =>
  Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;

describe('studio surfaces in the real engine', () => {
  let app: RunningApp;

  beforeAll(async () => {
    app = await launchApp();
    await importFile(app, 'mix-file', fixtureSong('modern_motion', 'mix.wav'));
    await importFile(app, 'file', fixtureSong('modern_motion', 'bass.wav'));
  }, 300_000);

  afterAll(async () => {
    await app?.close();
  });

  const resize = async (width: number, height: number) => {
    await app.session.setWindowRect(null, null, width, height);
    await app.run(settle);
  };

  it('shows nothing of the studio through an open drawer', async () => {
    await resize(1280, 840);
    await click(app, '#open-layout');
    await app.run(settle + 'await new Promise((resolve) => setTimeout(resolve, 400));');
    const box = await app.run<Box>(
      `const r = document.getElementById('layout-panel').getBoundingClientRect();
       return { left: r.left + 2, top: r.top + 2, right: r.right - 2, bottom: r.bottom - 2 };`,
    );
    const shown = await app.session.takeScreenshot();
    await app.run(`document.getElementById('studio').style.visibility = 'hidden';` + settle);
    const hidden = await app.session.takeScreenshot();
    await app.run(`document.getElementById('studio').style.visibility = '';`);
    await click(app, '#layout-panel .close');
    expect(await app.run<number>(countChangedPixels, shown, hidden, box)).toBe(0);
  });

  it('keeps the loop handles off the ruler labels', async () => {
    await resize(1280, 840);
    if ((await app.run<string>(`return document.getElementById('loop-toggle').getAttribute('aria-pressed')`)) !== 'true') {
      await click(app, '#loop-toggle');
    }
    for (const zoom of ['#zoom-all', '#zoom-in']) {
      await click(app, zoom);
      await app.run(settle);
      const { handles, labels } = await app.run<{ handles: Box[]; labels: Box[] }>(
        `const boxes = (selector) => [...document.querySelectorAll(selector)]
           .filter((e) => e.getClientRects().length && getComputedStyle(e).display !== 'none')
           .map((e) => e.getBoundingClientRect().toJSON());
         // A label's own box spans the ruler's height: its text is what must stay readable.
         const texts = [...document.querySelectorAll('#timeline-scale .scale-label')]
           .filter((e) => getComputedStyle(e).display !== 'none')
           .map((e) => { const range = document.createRange(); range.selectNodeContents(e); return range.getBoundingClientRect().toJSON(); });
         return { handles: boxes('.loop-handle:not([hidden])'), labels: texts };`,
      );
      expect(handles.length).toBeGreaterThan(0);
      expect(labels.length).toBe(5);
      const covered = labels.filter((label) => handles.some((handle) => overlaps(handle, label)));
      expect({ zoom, covered }).toEqual({ zoom, covered: [] });
    }
    await click(app, '#loop-toggle');
    await click(app, '#zoom-all');
  });

  it("draws no note box over the note lane's title", async () => {
    for (const [width, height] of [[1920, 1080], [1366, 768], [1024, 700], [600, 900]] as const) {
      await resize(width, height);
      const covering = await app.run<string[]>(
        `const range = document.createRange();
         range.selectNodeContents(document.querySelector('.timeline-track > .lane-label'));
         const title = range.getBoundingClientRect();
         return [...document.querySelectorAll('.timeline-note')].filter((note) => {
           const box = note.getBoundingClientRect();
           return Math.min(box.right, title.right) > Math.max(box.left, title.left) && Math.min(box.bottom, title.bottom) > Math.max(box.top, title.top);
         }).map((note) => note.getAttribute('aria-label'));`,
      );
      expect({ width, height, covering }).toEqual({ width, height, covering: [] });
    }
    await resize(1280, 840);
  });

  it('starts a long pitch list at its first pitch and ends it in an ellipsis', async () => {
    await resize(1024, 700);
    // A song that uses many pitches: longer than the button is wide.
    const text = await app.run<{ start: number; inner: number; overflow: string; scrolls: boolean }>(
      `const pitches = document.getElementById('song-pitches');
       pitches.textContent = 'E1 · F1 · F♯1 · G1 · G♯1 · A1 · A♯1 · B1 · C2 · C♯2 · D2 · D♯2 · E2 · F2 · F♯2 · G2';
       ${settle}
       const button = document.getElementById('open-note-set');
       const range = document.createRange();
       range.selectNodeContents(pitches);
       const style = getComputedStyle(button);
       return {
         start: range.getBoundingClientRect().left,
         inner: button.getBoundingClientRect().left + button.clientLeft + parseFloat(style.paddingLeft),
         overflow: getComputedStyle(pitches).textOverflow,
         scrolls: pitches.scrollWidth > pitches.clientWidth,
       };`,
    );
    expect(text.start).toBeGreaterThanOrEqual(text.inner - 0.5);
    expect(text.scrolls).toBe(true);
    expect(text.overflow).toBe('ellipsis');
    await resize(1280, 840);
  });

  it('shows an empty level meter at the floor', async () => {
    // The input's own meter follows the live input; a copy beside it stays at the floor (-72 dBFS).
    await app.run(
      `document.getElementById('input-panel').showModal();
       document.getElementById('input-readings').hidden = false;
       const row = document.getElementById('input-level').closest('.level-row').cloneNode(true);
       for (const element of row.querySelectorAll('[id]')) element.id = 'floor-' + element.id;
       row.querySelector('meter').value = 0;
       document.getElementById('input-readings').append(row);
       await new Promise((resolve) => setTimeout(resolve, 500));` + settle,
    );
    const box = await app.run<Box>(
      `const r = document.getElementById('floor-input-level').getBoundingClientRect();
       return { left: r.left + 2, top: r.top + 2, right: r.right - 2, bottom: r.bottom - 2 };`,
    );
    const shot = await app.session.takeScreenshot();
    await app.run(
      `document.getElementById('floor-input-level').closest('.level-row').remove();
       document.getElementById('input-panel').close();`,
    );
    // A dark, empty track; the engine's own meter drew a light grey bar here.
    expect(await app.run<number>(meanLevelInside, shot, box)).toBeLessThan(80);
  });

  it('gives an upright neck in a landscape window room to read', async () => {
    await app.run(`const neck = document.getElementById('layout-neck'); neck.value = 'vertical'; neck.dispatchEvent(new Event('change', { bubbles: true }));`);
    try {
      for (const [width, height] of [[1920, 1080], [1366, 768], [1280, 720]] as const) {
        await resize(width, height);
        const board = await app.run<{ width: number; height: number; labels: number }>(
          `const b = document.getElementById('fretboard').getBoundingClientRect();
           const labels = [...document.querySelectorAll('#fretboard .fret-label')]
             .filter((e) => getComputedStyle(e).display !== 'none').map((e) => e.getBoundingClientRect());
           // Fret labels that run into each other.
           let crowded = 0;
           for (let i = 1; i < labels.length; i++) if (labels.slice(0, i).some((l) => Math.min(l.bottom, labels[i].bottom) - Math.max(l.top, labels[i].top) > 0)) crowded += 1;
           return { width: Math.round(b.width), height: Math.round(b.height), labels: crowded };`,
        );
        expect({ width, height, tall: board.height >= 220, crowded: board.labels }).toEqual({ width, height, tall: true, crowded: 0 });
      }
    } finally {
      await app.run(`const neck = document.getElementById('layout-neck'); neck.value = 'auto'; neck.dispatchEvent(new Event('change', { bubbles: true }));`);
      await resize(1280, 840);
    }
  });
});

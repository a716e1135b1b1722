// A mouse scrub on the timeline in the app playing its demo phrase: pressed on the notes lane and
// released elsewhere, it must end like any other, pausing at the start mark it set.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { waitFor } from './harness/studio-page';

interface Lanes {
  notes: { x: number; y: number; width: number; height: number };
  waveform: { x: number; y: number; width: number; height: number };
}

const readLanes = `
  const box = (selector) => {
    const r = document.querySelector(selector).getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  };
  return { notes: box('.timeline-track'), waveform: box('.waveform-track') };`;

const readTransport = `
  return { playing: document.getElementById('play').hasAttribute('data-playing'), time: Number(document.getElementById('overview-seek').value) };`;

/** Presses the mouse at (x, y), moves it to (toX, toY), holds it there for `holdMs` and releases it. */
async function drag(app: RunningApp, x: number, y: number, toX: number, toY: number, holdMs: number): Promise<void> {
  await app.session.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', duration: 0, x: Math.round(x), y: Math.round(y), origin: 'viewport' },
        { type: 'pointerDown', button: 0 },
        { type: 'pause', duration: 100 },
        { type: 'pointerMove', duration: 0, x: Math.round(toX), y: Math.round(toY), origin: 'viewport' },
        { type: 'pause', duration: holdMs },
        { type: 'pointerUp', button: 0 },
      ],
    },
  ]);
  await app.session.releaseActions();
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe('timeline scrub in the app', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await launchApp();
    await waitFor(app, `!document.getElementById('overview-seek').disabled`);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('ends a scrub released on the waveform lane: paused at its start mark, and the next press scrubs again', async () => {
    const { notes, waveform } = await app.run<Lanes>(readLanes);
    // The waveform lane lies right above the notes lane: 20 pixels up from the notes lane's top
    // edge (and 20 to the right) is inside it.
    const x = notes.x + notes.width * 0.3;
    const y = notes.y + 3;
    expect(waveform.y + waveform.height).toBeLessThanOrEqual(notes.y + 1);
    expect(waveform.y).toBeLessThan(y - 20);
    const span = await app.run<number>(`return Math.min(8, Number(document.getElementById('overview-seek').max));`);
    const markAt = ((x + 20 - notes.x) / notes.width) * span;

    await drag(app, x, y, x + 20, y - 20, 600);
    const after = await waitFor<{ playing: boolean; time: number }>(
      app,
      `(() => { const s = (() => { ${readTransport} })(); return s.playing ? null : s; })()`,
      5_000,
    );
    expect(Math.abs(after.time - markAt)).toBeLessThan(0.05);
    // Still there a moment later: the scrub's playback does not run on.
    await pause(1000);
    const later = await app.run<{ playing: boolean; time: number }>(readTransport);
    expect(later.playing).toBe(false);
    expect(Math.abs(later.time - markAt)).toBeLessThan(0.05);

    // The next press scrubs again: it plays while held and returns to its own mark on release.
    const nextX = notes.x + notes.width * 0.6;
    await drag(app, nextX, notes.y + notes.height / 2, nextX + 10, notes.y + notes.height / 2, 600);
    const nextMark = ((nextX + 10 - notes.x) / notes.width) * span;
    const last = await waitFor<{ playing: boolean; time: number }>(
      app,
      `(() => { const s = (() => { ${readTransport} })(); return s.playing ? null : s; })()`,
      5_000,
    );
    expect(Math.abs(last.time - nextMark)).toBeLessThan(0.05);
  });
});

// The timeline's playhead in the real engine: moved by a transform in its overlay's width units, it
// must stand where the time lies in the window at every place and window width, on the development
// page and in the app playing its demo phrase.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp } from './harness/app';
import { openDevPages, type DevPage } from './harness/dev-page';
import { click, waitFor } from './harness/studio-page';

interface PlayheadReading {
  line: number;
  expected: number;
  hidden: boolean;
}

// The development page shows the 8-second window from 8 to 16 s of its 24-second line.
const readPlayhead = `
  const [t] = args;
  window.velkorViews.setTime(t);
  const overlay = document.querySelector('.lane-overlay').getBoundingClientRect();
  const playhead = document.getElementById('playhead');
  const line = playhead.getBoundingClientRect();
  return { line: line.left, expected: overlay.left + ((t - 8) / 8) * overlay.width, hidden: playhead.hidden };`;

describe('timeline playhead in the real engine', () => {
  let page: DevPage;
  beforeAll(async () => {
    page = await openDevPages();
  });
  afterAll(async () => {
    await page?.close();
  });

  it.each([
    [1280, 840],
    [960, 700],
  ])('stands at the time it shows in a %i × %i window', async (width, height) => {
    await page.session.setWindowRect(0, 0, width, height);
    await page.open('dev/views.html');
    for (const t of [8, 9.5, 11.8, 15.9]) {
      const reading = await page.run<PlayheadReading>(readPlayhead, t);
      expect(reading.hidden).toBe(false);
      expect(Math.abs(reading.line - reading.expected)).toBeLessThan(1);
    }
  });
});

// The demo phrase fits one window starting at 0, whose length the overview seek's maximum gives; the
// seek holds the playhead's time to a 2000th of the song.
const readPlayingPlayhead = `
  const seek = document.getElementById('overview-seek');
  const t = Number(seek.value);
  const span = Math.min(8, Number(seek.max));
  const overlay = document.querySelector('.lane-overlay').getBoundingClientRect();
  const playhead = document.getElementById('playhead');
  return { line: playhead.getBoundingClientRect().left, expected: overlay.left + (t / span) * overlay.width, hidden: playhead.hidden, tolerance: overlay.width / 2000 + 1 };`;

describe('timeline playhead in the app', () => {
  it('follows the demo phrase while it plays', async () => {
    const app = await launchApp();
    try {
      await click(app, '#play');
      await waitFor(app, `document.getElementById('play').hasAttribute('data-playing')`);
      for (let k = 0; k < 3; k += 1) {
        await new Promise((resolve) => setTimeout(resolve, 700));
        const reading = await app.run<PlayheadReading & { tolerance: number }>(readPlayingPlayhead);
        expect(reading.hidden).toBe(false);
        expect(Math.abs(reading.line - reading.expected)).toBeLessThan(reading.tolerance);
      }
    } finally {
      await app.close();
    }
  });
});

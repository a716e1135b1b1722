// The note names in the timeline's boxes in the running app: a name shows only in a box with more
// than 13 pixels inside it, at every zoom and window size, also right after a resize that only
// changes the lane's width.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { midiFile, note, tempo } from '../frontend/testing/midi-test-files';
import { launchApp, type RunningApp } from './harness/app';
import { click, importBassTrack } from './harness/studio-page';

/** A note every 0.5 s at 120 BPM, 15 to 400 ms long in turn, so every window holds short and long boxes. */
function gradedLine(): Uint8Array {
  const events = [tempo(0, 120)];
  for (let i = 0; i < 80; i++) events.push(...note(i * 480, Math.round(((15 + (i % 12) * 35) / 1000) * 960), 28 + (i % 12)));
  return midiFile([events], { division: 480 });
}

interface BoxName {
  inner: number;
  shown: boolean;
}

// Each box's room inside its padding and border, as the engine laid it out, and whether its name shows.
const readBoxes = `
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return [...document.querySelectorAll('#timeline-notes .timeline-note')].map((box) => {
    const style = getComputedStyle(box);
    const edges = ['padding-left', 'padding-right', 'border-left-width', 'border-right-width']
      .reduce((sum, name) => sum + parseFloat(style.getPropertyValue(name)), 0);
    const name = box.querySelector('span');
    return { inner: box.getBoundingClientRect().width - edges, shown: name.getClientRects().length > 0 && name.textContent !== '' };
  });`;

describe('note names in the timeline', () => {
  let app: RunningApp;
  const folder = mkdtempSync(join(tmpdir(), 'velkor-note-names-'));
  beforeAll(async () => {
    app = await launchApp();
    const path = join(folder, 'graded-line.mid');
    writeFileSync(path, gradedLine());
    await importBassTrack(app, path);
  });
  afterAll(async () => {
    await app?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  const expectNamesByWidth = async (setting: string) => {
    const boxes = await app.run<BoxName[]>(readBoxes);
    // Widths within a hundredth of a pixel of the limit are the engine's rounding to call.
    const clear = boxes.filter((box) => Math.abs(box.inner - 13) > 0.01);
    expect({ setting, mismatched: clear.filter((box) => box.shown !== box.inner > 13) }).toEqual({ setting, mismatched: [] });
    // Both kinds are on screen, or the setting proves nothing.
    expect({ setting, shown: clear.some((box) => box.shown), hidden: clear.some((box) => !box.shown) }).toEqual({
      setting,
      shown: true,
      hidden: true,
    });
    return boxes.map((box) => box.shown);
  };

  it('shows a name only in a box with more than 13 pixels inside it, at two zooms and window sizes and after resizes', async () => {
    await app.session.setWindowRect(null, null, 1280, 840);
    const wide = await expectNamesByWidth('1280 × 840, 8 s');
    await click(app, '#zoom-out');
    await expectNamesByWidth('1280 × 840, 16 s');
    await click(app, '#zoom-in');
    expect(await expectNamesByWidth('1280 × 840, 8 s again')).toEqual(wide);
    // Only the lane's width changes, not the window: the names follow the boxes' new widths.
    await app.session.setWindowRect(null, null, 760, 840);
    const narrow = await expectNamesByWidth('760 × 840, 8 s');
    expect(narrow.filter(Boolean).length).toBeLessThan(wide.filter(Boolean).length);
    await click(app, '#zoom-in');
    await expectNamesByWidth('760 × 840, 4 s');
    await click(app, '#zoom-out');
    await app.session.setWindowRect(null, null, 1280, 840);
    expect(await expectNamesByWidth('1280 × 840 after the resizes')).toEqual(wide);
  });
});

// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { BeatGrid } from '../../model/beat-grid';
import { createGridCapture, type GridCapture } from './grid-capture';
import type { SessionState } from '../session/session-state';
import { setLanguage } from '../../text/text';

const markup = `
  <button id="grid-set" aria-pressed="false"></button><button id="grid-clear" hidden></button>
  <p id="import-status"></p><div class="timeline"></div>`;

describe('grid capture', () => {
  let session: Pick<SessionState, 'grid' | 'gridCapture' | 'gridTaps' | 'duration'>;
  let capture: GridCapture;
  let drawn: [BeatGrid | null, readonly number[] | undefined][];
  let tapHandler: ((t: number) => void) | null;
  let applied: (BeatGrid | undefined)[];
  const $ = (id: string) => document.getElementById(id)!;
  const status = () => $('import-status').textContent;

  beforeEach(() => {
    setLanguage('en');
    document.body.innerHTML = markup;
    session = { gridCapture: false, gridTaps: [], duration: 30 };
    drawn = [];
    tapHandler = null;
    applied = [];
    capture = createGridCapture({
      doc: document,
      session,
      timeline: {
        setTimelineGrid: (grid, taps) => drawn.push([grid, taps && [...taps]]),
        setGridTapHandler: (handler) => (tapHandler = handler),
      },
      applyBeatGrid: (grid) => {
        applied.push(grid);
        session.grid = grid;
      },
    });
  });
  afterEach(() => capture.dispose());

  it('sets a grid from four taps, in any order, and passes it on', () => {
    $('grid-set').click();
    expect(session.gridCapture).toBe(true);
    expect($('grid-set').getAttribute('aria-pressed')).toBe('true');
    expect(document.querySelector('.timeline')!.hasAttribute('data-grid-capture')).toBe(true);
    expect(status()).toContain('Set beat grid: click 4 consecutive beats');
    for (const t of [2, 1]) tapHandler!(t);
    expect(status()).toBe('Grid: beat 2/4 marked (click next beats on timeline or press G while playing).');
    expect(drawn.at(-1)).toEqual([null, [1, 2]]);
    capture.addGridTap(1.5);
    capture.addGridTap(2.5);
    expect(session.grid).toEqual({ anchorTime: 1, beatSeconds: 0.5, beatsPerBar: 4 });
    expect(session.gridCapture).toBe(false);
    expect(tapHandler).toBeNull();
    expect(applied).toEqual([session.grid]);
    expect(status()).toBe('Beat grid set: 120.0 BPM (inherited across track).');
    setLanguage('pl');
    expect(status()).toBe('Siatka ustawiona: 120.0 BPM (dziedziczona na cały utwór).');
  });

  it.each([
    ['300 BPM', 0.2, false],
    ['240 BPM', 0.25, true],
    ['35 BPM', 60 / 35, true],
    ['30 BPM', 2, false],
  ])('taps at %s spacing set a grid: %s', (_, spacing, accepted) => {
    capture.setGridCapture(true);
    for (let k = 0; k < 4; k++) capture.addGridTap(1 + k * spacing);
    expect(session.gridCapture).toBe(false);
    expect(session.grid !== undefined).toBe(accepted);
    if (!accepted) {
      expect(status()).toBe('Could not compute beat grid from those 4 marks (valid range: 35-240 BPM).');
      expect($('import-status').hasAttribute('data-error')).toBe(true);
    }
  });

  it('ignores taps outside a capture or on an empty track, and clamps them to the track', () => {
    capture.addGridTap(1);
    expect(session.gridTaps).toEqual([]);
    session.duration = 0;
    capture.setGridCapture(true);
    capture.addGridTap(1);
    expect(session.gridTaps).toEqual([]);
    session.duration = 30;
    capture.addGridTap(-1);
    capture.addGridTap(31);
    expect(session.gridTaps).toEqual([0, 30]);
  });

  it('clears the grid; a second press on Set ends the capture', () => {
    session.grid = { anchorTime: 0, beatSeconds: 0.6, beatsPerBar: 4 };
    $('grid-set').click();
    capture.addGridTap(3);
    $('grid-set').click();
    expect(session.gridCapture).toBe(false);
    expect(session.gridTaps).toEqual([]);
    expect(status()).toBe('');
    $('grid-clear').click();
    expect(session.grid).toBeUndefined();
    expect(applied).toEqual([undefined]);
    expect(status()).toBe('Custom beat grid cleared.');
  });
});

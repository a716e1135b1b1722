// The beat grid the user taps in: four marks on the timeline (or four presses of G while playing)
// are fitted to a grid, which then serves the loop jumps, the beat lines and the tempo display.
import { gridFromTaps, type BeatGrid } from '../../model/beat-grid';
import type { SessionState } from '../session/session-state';
import { showStatus } from '../../text/show-status';
import type { TimelineView } from '../views/timeline';
import { byId } from '../views/by-id';
import { gridCaptureSet, gridTapped } from '../session/session-transitions';

export interface GridCaptureOptions {
  doc: Document;
  session: Pick<SessionState, 'grid' | 'gridCapture' | 'gridTaps' | 'duration'>;
  timeline: Pick<TimelineView, 'setTimelineGrid' | 'setGridTapHandler'>;
  /** Makes the grid (or none) the session's, with the tempo it gives. */
  applyBeatGrid: (grid?: BeatGrid) => void;
}

export interface GridCapture {
  setGridCapture(on: boolean): void;
  /** Ends a capture the user gave up (Escape, or a second press on Set): taps and status go. */
  cancelGridCapture(): void;
  addGridTap(t: number): void;
  dispose(): void;
}

const tapsNeeded = 4;

export function createGridCapture({ doc, session, timeline, applyBeatGrid }: GridCaptureOptions): GridCapture {
  const setButton = byId<HTMLButtonElement>(doc, 'grid-set');
  const clearButton = byId<HTMLButtonElement>(doc, 'grid-clear');
  const status = byId(doc, 'import-status');
  const lane = doc.querySelector('.timeline');

  const setGridCapture = (on: boolean) => {
    gridCaptureSet(session, on);
    setButton.setAttribute('aria-pressed', String(on));
    lane?.toggleAttribute('data-grid-capture', on);
    timeline.setTimelineGrid(session.grid ?? null, []);
    timeline.setGridTapHandler(on ? addGridTap : null);
  };

  function addGridTap(t: number): void {
    if (!session.gridCapture || !(session.duration > 0)) return;
    const taps = [...session.gridTaps, Math.min(session.duration, Math.max(0, t))].sort((a, b) => a - b);
    gridTapped(session, taps);
    if (taps.length < tapsNeeded) {
      timeline.setTimelineGrid(session.grid ?? null, taps);
      const count = taps.length;
      showStatus(status, [
        `Siatka: zaznaczono beat ${count}/4 (kliknij kolejne beaty na osi lub naciśnij G w trakcie gry).`,
        `Grid: beat ${count}/4 marked (click next beats on timeline or press G while playing).`,
      ]);
      return;
    }
    const grid = gridFromTaps(taps);
    setGridCapture(false);
    if (!grid) {
      showStatus(
        status,
        [
          'Nie udało się wyliczyć siatki z wybranych 4 punktów (zakres 35-240 BPM).',
          'Could not compute beat grid from those 4 marks (valid range: 35-240 BPM).',
        ],
        true,
      );
      return;
    }
    applyBeatGrid(grid);
    const bpm = (60 / grid.beatSeconds).toFixed(1);
    showStatus(status, [
      `Siatka ustawiona: ${bpm} BPM (dziedziczona na cały utwór).`,
      `Beat grid set: ${bpm} BPM (inherited across track).`,
    ]);
  }

  const cancelGridCapture = () => {
    setGridCapture(false);
    showStatus(status, '');
  };

  const onSet = () => {
    if (setButton.disabled) return;
    if (session.gridCapture) {
      cancelGridCapture();
      return;
    }
    setGridCapture(true);
    showStatus(status, [
      'Ustawianie siatki: kliknij 4 kolejne beaty na osi czasu albo naciśnij G 4 razy w trakcie gry (Esc anuluje).',
      'Set beat grid: click 4 consecutive beats on the timeline or press G 4 times while playing (Esc cancels).',
    ]);
  };
  const onClear = () => {
    setGridCapture(false);
    applyBeatGrid();
    showStatus(status, ['Usunięto własną siatkę beatów.', 'Custom beat grid cleared.']);
  };
  setButton.addEventListener('click', onSet);
  clearButton.addEventListener('click', onClear);

  return {
    setGridCapture,
    cancelGridCapture,
    addGridTap,
    dispose() {
      setButton.removeEventListener('click', onSet);
      clearButton.removeEventListener('click', onClear);
    },
  };
}

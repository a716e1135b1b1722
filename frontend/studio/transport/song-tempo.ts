// The song's tempo as the transport shows it, and the beat grid that fixes it: the percentage
// readout, the BPM badge (with "~" while the tempo is only an estimate) and the grid handed to
// the loop jumps and the timeline.
import { gridBpm, type BeatGrid } from '../../model/beat-grid';
import { bindText, setPlainAttribute, setPlainText } from '../../text/text';
import type { Studio } from '../studio';
import type { StudioViews } from '../studio-views';
import { byId } from '../views/by-id';
import { beatGridSet, songBpmSet } from '../session/session-transitions';

export interface SongTempo {
  showTempo(percent?: number): void;
  setSongBpm(bpm?: number): void;
  applyBeatGrid(grid?: BeatGrid): void;
}

/** The bpm as a plain decimal number: 92.5, 120. */
function plainNumber(bpm: number): string {
  return String(Math.round(bpm * 1000) / 1000);
}

export function createSongTempo(
  doc: Document,
  studio: Pick<Studio, 'session'>,
  views: Pick<StudioViews, 'loops' | 'timeline'>,
): SongTempo {
  const { session } = studio;
  const slider = byId<HTMLInputElement>(doc, 'master-tempo');
  const reset = byId(doc, 'tempo-reset');
  const badge = byId(doc, 'tempo-bpm');
  const gridClear = byId(doc, 'grid-clear');

  function showTempo(percent = Number(slider.value)): void {
    setPlainText(reset, `${percent}%`);
    const bpm = session.bpm;
    if (bpm === undefined) {
      badge.hidden = true;
      setPlainText(badge, '');
      setPlainAttribute(slider, 'aria-valuetext', `${percent}%`);
      // Emptied, which also ends the binding of an earlier song's title (a language switch does not
      // bring it back) and drops a hint parked while hints are off.
      setPlainAttribute(badge, 'title', '');
      return;
    }
    const at = Math.round((bpm * percent) / 100);
    const shown = `${session.grid ? '' : '~'}${plainNumber(bpm)}`;
    badge.hidden = false;
    setPlainText(badge, percent === 100 ? `${shown} BPM` : `${at} BPM`);
    bindText(
      badge,
      [`Tempo utworu: ${shown} BPM · przy ${percent}%: ${at} BPM`, `Song tempo: ${shown} BPM · at ${percent}%: ${at} BPM`],
      'title',
    );
    setPlainAttribute(slider, 'aria-valuetext', `${percent}% · ${at} BPM`);
  }

  function setSongBpm(bpm?: number): void {
    songBpmSet(session, bpm);
    views.loops.setLoopTempo(bpm);
    showTempo();
  }

  function applyBeatGrid(grid?: BeatGrid): void {
    beatGridSet(session, grid);
    views.loops.setLoopGrid(grid ?? null);
    views.timeline.setTimelineGrid(grid ?? null, session.gridTaps);
    gridClear.hidden = grid === undefined;
    if (grid) setSongBpm(Math.round(gridBpm(grid) * 10) / 10);
    else showTempo();
  }

  return { showTempo, setSongBpm, applyBeatGrid };
}

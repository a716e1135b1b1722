// The separation panel with its finishing timer, its fallback offer and the status line under it,
// in one place: the separate-bass flow opens it for a run and hides it when the run has ended, and
// a load, a project or a reset closes it as the session moves on.
import { separationTimerSet } from '../session/session-transitions';
import type { SessionState } from '../session/session-state';
import { showStatus } from '../../text/show-status';
import type { TextPair } from '../../text/text';
import { byId } from '../views/by-id';

export interface SeparationPanel {
  /** A run begins: the finishing timer of the last one is cancelled, its status and offer go, the panel shows. */
  open(): void;
  /** The run has ended (after its finishing stage, or failed or cancelled): the panel hides. */
  hide(): void;
  /** The session moves on: the finishing timer is cancelled and the panel and its offer hide. */
  close(): void;
  /** The status line under the panel, empty by default. */
  showStatus(text?: string | TextPair, error?: boolean): void;
}

export function createSeparationPanel(doc: Document, session: SessionState, clearTimer: (handle: number) => void): SeparationPanel {
  const panel = byId(doc, 'separation-panel');
  const fallback = byId(doc, 'separation-fallback');
  const status = byId(doc, 'separation-status');

  function cancelFinishTimer(): void {
    if (session.separationTimer) clearTimer(session.separationTimer);
    separationTimerSet(session, 0);
  }

  return {
    open() {
      cancelFinishTimer();
      showStatus(status, '');
      fallback.hidden = true;
      panel.hidden = false;
    },
    hide() {
      panel.hidden = true;
      fallback.hidden = true;
    },
    close() {
      cancelFinishTimer();
      panel.hidden = true;
      fallback.hidden = true;
    },
    showStatus(text = '', error = false) {
      showStatus(status, text, error);
    },
  };
}

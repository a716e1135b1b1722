// The separation panel gives way when the session moves on (a load, a reset): the finishing stage's
// timer is cancelled and the panel and its fallback offer are hidden. The separation flow shows it.
import { separationTimerSet } from '../session/session-transitions';
import type { SessionState } from '../session/session-state';
import { byId } from '../views/by-id';

export function createSeparationPanelClose(doc: Document, session: SessionState, clearTimer: (handle: number) => void): () => void {
  const panel = byId(doc, 'separation-panel');
  const fallback = byId(doc, 'separation-fallback');
  return () => {
    clearTimer(session.separationTimer);
    separationTimerSet(session, 0);
    panel.hidden = true;
    fallback.hidden = true;
  };
}

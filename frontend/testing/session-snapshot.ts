// What work that was refused, cancelled or overtaken must leave alone: the whole session, each of
// its objects by identity (a short label, so a failed comparison prints a few lines rather than
// every sample of a track), the mixer by its settings.
import type { SessionState } from '../studio/session/session-state';

export type SessionSnapshot = Record<string, unknown>;

/** Snapshots of one session in which the same object always has the same label. */
export function sessionSnapshots(): (session: SessionState) => SessionSnapshot {
  const ids = new WeakMap<object, number>();
  let count = 0;
  const label = (value: object): string => {
    let id = ids.get(value);
    if (id === undefined) ids.set(value, (id = ++count));
    const file = (value as { file?: unknown }).file;
    return `${file instanceof File ? file.name : value.constructor.name} #${id}`;
  };
  return (session) => {
    const snapshot: SessionSnapshot = {};
    for (const [key, value] of Object.entries(session)) {
      if (key === 'mixer') snapshot[key] = { ...(value as object) };
      else snapshot[key] = value !== null && typeof value === 'object' ? label(value) : value;
    }
    return snapshot;
  };
}

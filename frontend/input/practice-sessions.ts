// The practice log's records and the stored session list: the totals of each session live in local
// storage, newest first, at most 30; the individual notes live in IndexedDB (practice-store.ts).
export const practiceSessionsKey = 'vel-kor-practice-v1';
export const maxPracticeSessions = 30;
// Above any wall-clock millisecond count; a larger number is a damaged entry.
const largestStored = 8.64e15;

export interface PracticeSession {
  id: string;
  /** Wall-clock milliseconds of the first note. */
  startedAt: number;
  notes: number;
  /** Sum of the absolute rounded cents of all notes. */
  deviation: number;
  /** Notes whose rounded cents are within ±10. */
  inTune: number;
  /** Notes that had an expected note. */
  compared: number;
  /** Notes equal to the expected note. */
  matched: number;
}

/** One confirmed note as stored. */
export interface PracticeEvent {
  midi: number;
  /** Mean deviation of its three readings, not rounded. */
  cents: number;
  /** The guide note sounding when it was played. */
  expected?: number;
  /** Seconds since the session started. */
  elapsed: number;
  /** Position in the song, or in the repeating practice span; absent when neither is known. */
  time?: number;
  /** The session's source name at that moment. */
  source?: string;
}

/** What the song played when a note of a given age began. */
export type PracticeExpectation =
  | { live: true; span: number; source: string }
  | { live?: false; time: number; midi?: number; source: string };

const countKeys = ['startedAt', 'notes', 'deviation', 'inTune', 'compared', 'matched'] as const;

function isSession(value: unknown): value is PracticeSession {
  if (typeof value !== 'object' || value === null) return false;
  const entry = value as Record<string, unknown>;
  if (typeof entry.id !== 'string' || entry.notes === 0) return false;
  return countKeys.every((key) => {
    const v = entry[key];
    return typeof v === 'number' && Number.isFinite(v) && v >= 0 && v < largestStored;
  });
}

/** The stored list, or null when it cannot be read (not JSON, or storage refused). */
export function readPracticeSessions(storage: Pick<Storage, 'getItem'> | null): PracticeSession[] | null {
  let text: string | null;
  try {
    if (!storage) return null;
    text = storage.getItem(practiceSessionsKey);
  } catch {
    return null;
  }
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isSession).slice(0, maxPracticeSessions);
}

/**
 * The list after a note of `current`: it first, then every other session of storage (other windows
 * may have written) and of memory (sessions storage never took while its writes failed), newest
 * first, cut to 30. `dropped` names the sessions that fell out.
 */
export function mergeSessions(
  current: PracticeSession | null,
  stored: readonly PracticeSession[],
  inMemory: readonly PracticeSession[],
): { sessions: PracticeSession[]; dropped: string[] } {
  const byId = new Map<string, PracticeSession>();
  for (const session of inMemory) byId.set(session.id, session);
  for (const session of stored) byId.set(session.id, session);
  if (current) byId.set(current.id, current);
  const sorted = [...byId.values()].sort((a, b) => b.startedAt - a.startedAt);
  const sessions = sorted.slice(0, maxPracticeSessions);
  // The current session always stays, even after the clock went back.
  if (current && !sessions.includes(current)) {
    sessions.splice(sessions.length - 1, 1, current);
    sessions.sort((a, b) => b.startedAt - a.startedAt);
  }
  const kept = new Set(sessions.map((s) => s.id));
  return { sessions, dropped: sorted.filter((s) => !kept.has(s.id)).map((s) => s.id) };
}

export function newSessionId(randomUUID: (() => string) | undefined, now: number, random: () => number): string {
  return randomUUID ? randomUUID() : `${now}-${random()}`;
}

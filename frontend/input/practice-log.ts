// The practice log: while Record is on, every confirmed note is scored against the note the song
// plays at that moment, counted into the current session's totals, stored and handed to the take lane.
import type { PracticeStore } from './practice-store';
import {
  mergeSessions,
  newSessionId,
  practiceSessionsKey,
  readPracticeSessions,
  type PracticeEvent,
  type PracticeExpectation,
  type PracticeSession,
} from './practice-sessions';

/** Rounded cents within this count as in tune. */
const inTuneCents = 10;

export type ExpectationHook = (ageSeconds: number) => PracticeExpectation | undefined;

export interface PracticeLogOptions {
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  store: PracticeStore;
  /** Wall clock, milliseconds since 1970. */
  now(): number;
  randomUUID?: () => string;
  random?: () => number;
  /** Called when recording goes off: clears note confirmation, which ends the session through `endSession`. */
  resetConfirmation(): void;
  /** Whether the storage warning should show. */
  showStorageWarning(visible: boolean): void;
  /** After a note was filed (the dialog appends it when open). */
  onNote?(event: PracticeEvent, session: PracticeSession): void;
}

export interface PracticeLog {
  setPracticeHooks(expectation: ExpectationHook, onTake: (event: PracticeEvent) => void, onSessionStart: () => void): void;
  setRecording(on: boolean): void;
  isRecording(): boolean;
  recordPracticeNote(midi: number, cents: number, ageSeconds: number): void;
  /** Closes the current session; the next confirmed note starts a new one. */
  endSession(): void;
  /** Re-reads the stored list, keeping what memory holds that storage lacks. */
  reloadSessions(): void;
  /** Newest first. */
  sessions(): readonly PracticeSession[];
  currentSessionId(): string | null;
  /** A session's notes held in memory, or undefined when they must be read from the store. */
  heldEvents(sessionId: string): readonly PracticeEvent[] | undefined;
  loadPracticeEvents(sessionId: string): Promise<PracticeEvent[]>;
  /** Resolves once every store write started so far has settled. */
  settled(): Promise<void>;
}

export function createPracticeLog(options: PracticeLogOptions): PracticeLog {
  let sessions: PracticeSession[] = readPracticeSessions(options.storage) ?? [];
  let current: PracticeSession | null = null;
  let recording = false;
  let expectation: ExpectationHook = () => undefined;
  let onTake: (event: PracticeEvent) => void = () => {};
  let onSessionStart: () => void = () => {};
  const events = new Map<string, PracticeEvent[]>();
  // Sessions whose stored notes still wait for a delete that commits.
  const pendingDeletes = new Set<string>();
  let storeOk = true;
  let writes: Promise<void> = Promise.resolve();

  const startSession = (now: number) => {
    current = {
      id: newSessionId(options.randomUUID, now, options.random ?? Math.random),
      startedAt: now,
      notes: 0,
      deviation: 0,
      inTune: 0,
      compared: 0,
      matched: 0,
    };
    events.set(current.id, []);
    onSessionStart();
    return current;
  };

  const writeList = () => {
    try {
      options.storage?.setItem(practiceSessionsKey, JSON.stringify(sessions));
      if (!options.storage) throw new Error('no storage');
      options.showStorageWarning(!storeOk);
    } catch {
      options.showStorageWarning(true);
    }
  };

  const storeEvent = (session: PracticeSession, event: PracticeEvent) => {
    const dropped = [...pendingDeletes];
    const write = options.store.storePracticeEvent(session.id, session.notes, event, dropped).then(
      () => {
        for (const id of dropped) pendingDeletes.delete(id);
      },
      () => {
        storeOk = false;
        options.showStorageWarning(true);
      },
    );
    writes = writes.then(() => write);
  };

  return {
    setPracticeHooks(nextExpectation, nextOnTake, nextOnSessionStart) {
      expectation = nextExpectation;
      onTake = nextOnTake;
      onSessionStart = nextOnSessionStart;
    },
    setRecording(on) {
      recording = on;
      if (!on) options.resetConfirmation();
    },
    isRecording: () => recording,
    recordPracticeNote(midi, cents, ageSeconds) {
      const now = options.now();
      const session = current ?? startSession(now);
      const expected = expectation(ageSeconds);
      const expectedMidi = expected && !expected.live ? expected.midi : undefined;
      const rounded = Math.round(cents);
      session.notes += 1;
      session.deviation += Math.abs(rounded);
      if (Math.abs(rounded) <= inTuneCents) session.inTune += 1;
      if (expectedMidi !== undefined) session.compared += 1;
      if (midi === expectedMidi) session.matched += 1;

      const merged = mergeSessions(session, readPracticeSessions(options.storage) ?? sessions, sessions);
      sessions = merged.sessions;
      for (const id of merged.dropped) {
        events.delete(id);
        pendingDeletes.add(id);
      }

      const elapsed = Math.max(0, (now - session.startedAt) / 1000);
      const event: PracticeEvent = { midi, cents, elapsed };
      if (expectedMidi !== undefined) event.expected = expectedMidi;
      if (expected && !expected.live) event.time = expected.time;
      else if (expected?.live && expected.span > 0) event.time = elapsed % expected.span;
      if (expected) event.source = expected.source;
      events.get(session.id)?.push(event);

      storeEvent(session, event);
      writeList();
      onTake(event);
      options.onNote?.(event, session);
    },
    endSession() {
      current = null;
    },
    reloadSessions() {
      const stored = readPracticeSessions(options.storage);
      if (stored) sessions = mergeSessions(current, stored, sessions).sessions;
    },
    sessions: () => sessions,
    currentSessionId: () => current?.id ?? null,
    heldEvents: (id) => events.get(id),
    loadPracticeEvents: (id) => options.store.loadPracticeEvents(id),
    settled: () => writes,
  };
}

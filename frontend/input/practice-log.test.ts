import { describe, expect, it } from 'vitest';
import { createPracticeLog } from './practice-log';
import { practiceSessionsKey, readPracticeSessions, type PracticeEvent, type PracticeExpectation, type PracticeSession } from './practice-sessions';
import type { PracticeStore } from './practice-store';

class FakeStorage {
  readonly items = new Map<string, string>();
  failWrites = false;
  failReads = false;
  getItem(key: string): string | null {
    if (this.failReads) throw new Error('refused');
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.failWrites) throw new Error('quota');
    this.items.set(key, value);
  }
}

class FakeStore implements PracticeStore {
  readonly records = new Map<string, PracticeEvent & { sequence: number }>();
  readonly calls: Array<{ session: string; sequence: number; dropped: readonly string[] }> = [];
  fail = false;
  async storePracticeEvent(session: string, sequence: number, event: PracticeEvent, dropped: readonly string[]) {
    this.calls.push({ session, sequence, dropped });
    if (this.fail) throw new Error('aborted');
    this.records.set(`${session}/${sequence}`, { ...event, sequence });
    for (const id of dropped) for (const key of [...this.records.keys()]) if (key.startsWith(`${id}/`)) this.records.delete(key);
  }
  async loadPracticeEvents(session: string) {
    return [...this.records.entries()].filter(([key]) => key.startsWith(`${session}/`)).map(([, e]) => e);
  }
}

function harness(storage = new FakeStorage()) {
  let clock = 1_700_000_000_000;
  let ids = 0;
  const store = new FakeStore();
  const warnings: boolean[] = [];
  const takes: PracticeEvent[] = [];
  let sessionStarts = 0;
  let resets = 0;
  let expectation: PracticeExpectation | undefined;
  const log = createPracticeLog({
    storage,
    store,
    now: () => clock,
    randomUUID: () => `session-${++ids}`,
    resetConfirmation: () => {
      resets++;
      log.endSession();
    },
    showStorageWarning: (visible) => warnings.push(visible),
  });
  log.setPracticeHooks(
    () => expectation,
    (event) => takes.push(event),
    () => sessionStarts++,
  );
  return {
    log,
    store,
    storage,
    warnings,
    takes,
    starts: () => sessionStarts,
    resets: () => resets,
    expect: (e: PracticeExpectation | undefined) => (expectation = e),
    advance: (ms: number) => (clock += ms),
    stored: () => JSON.parse(storage.items.get(practiceSessionsKey) ?? '[]') as PracticeSession[],
  };
}

describe('practice log', () => {
  it('counts rounded cents: 12.4 is off by 12 and out of tune, 10.4 is in tune', async () => {
    const h = harness();
    h.log.recordPracticeNote(40, 12.4, 0.1);
    h.log.recordPracticeNote(41, -10.4, 0.1);
    const [session] = h.log.sessions();
    expect(session).toMatchObject({ notes: 2, deviation: 22, inTune: 1, compared: 0, matched: 0 });
    expect(h.stored()[0]).toEqual(session);
    await h.log.settled();
    expect(h.store.calls.map((c) => c.sequence)).toEqual([1, 2]);
    expect(h.starts()).toBe(1);
  });

  it('scores against the expected note and places the note in the song', () => {
    const h = harness();
    h.expect({ time: 12.5, midi: 40, source: 'song.wav' });
    h.log.recordPracticeNote(40, 2, 0.2);
    h.expect({ time: 13, source: 'song.wav' });
    h.log.recordPracticeNote(43, 2, 0.2);
    h.expect({ time: 14, midi: 45, source: 'song.wav' });
    h.log.recordPracticeNote(43, 2, 0.2);
    expect(h.log.sessions()[0]).toMatchObject({ notes: 3, compared: 2, matched: 1 });
    expect(h.takes[0]).toEqual({ midi: 40, cents: 2, expected: 40, elapsed: 0, time: 12.5, source: 'song.wav' });
    expect(h.takes[1]!.expected).toBeUndefined();
  });

  it('places a note played while the song stands in the repeating practice span, unscored', () => {
    const h = harness();
    h.expect({ live: true, span: 8, source: 'Demo phrase' });
    h.log.recordPracticeNote(40, 0, 0.1);
    h.advance(9500);
    h.log.recordPracticeNote(40, 0, 0.1);
    expect(h.takes[1]).toEqual({ midi: 40, cents: 0, elapsed: 9.5, time: 1.5, source: 'Demo phrase' });
    expect(h.log.sessions()[0]!.compared).toBe(0);
  });

  it('ends the session when recording stops; the next note starts a new one', () => {
    const h = harness();
    h.log.setRecording(true);
    h.log.recordPracticeNote(40, 0, 0.1);
    h.log.setRecording(false);
    expect(h.resets()).toBe(1);
    h.advance(1000);
    h.log.recordPracticeNote(40, 0, 0.1);
    expect(h.log.sessions().map((s) => s.id)).toEqual(['session-2', 'session-1']);
    expect(h.starts()).toBe(2);
  });

  it('keeps 30 sessions and deletes the notes of the one that falls out', async () => {
    const h = harness();
    for (let i = 0; i < 31; i++) {
      h.log.recordPracticeNote(40, 0, 0.1);
      h.log.endSession();
      h.advance(1000);
    }
    await h.log.settled();
    expect(h.log.sessions()).toHaveLength(30);
    expect(h.log.sessions().at(-1)!.id).toBe('session-2');
    expect(h.store.calls.at(-1)!.dropped).toEqual(['session-1']);
    expect(h.log.heldEvents('session-1')).toBeUndefined();
    expect(await h.log.loadPracticeEvents('session-1')).toEqual([]);
  });

  it('retries the delete of a dropped session until a write commits', async () => {
    const h = harness();
    for (let i = 0; i < 30; i++) {
      h.log.recordPracticeNote(40, 0, 0.1);
      h.log.endSession();
      h.advance(1000);
    }
    await h.log.settled();
    h.store.fail = true;
    h.log.recordPracticeNote(40, 0, 0.1);
    await h.log.settled();
    expect(h.warnings.at(-1)).toBe(true);
    h.store.fail = false;
    h.log.recordPracticeNote(40, 0, 0.1);
    await h.log.settled();
    expect(h.store.calls.map((c) => c.dropped)).toEqual([...Array(30).fill([]), ['session-1'], ['session-1']]);
    expect(await h.log.loadPracticeEvents('session-1')).toEqual([]);
  });

  it('keeps sessions storage never took while its writes fail, and warns', () => {
    const h = harness();
    h.log.recordPracticeNote(40, 0, 0.1);
    h.log.endSession();
    h.storage.failWrites = true;
    h.advance(1000);
    h.log.recordPracticeNote(40, 0, 0.1);
    h.log.endSession();
    h.advance(1000);
    h.log.recordPracticeNote(40, 0, 0.1);
    expect(h.log.sessions().map((s) => s.id)).toEqual(['session-3', 'session-2', 'session-1']);
    expect(h.warnings.at(-1)).toBe(true);
    h.log.reloadSessions();
    expect(h.log.sessions()).toHaveLength(3);
    h.storage.failWrites = false;
    h.log.recordPracticeNote(40, 0, 0.1);
    expect(h.stored()).toHaveLength(3);
    expect(h.warnings.at(-1)).toBe(false);
  });

  it('merges sessions another window stored meanwhile', () => {
    const h = harness();
    h.log.recordPracticeNote(40, 0, 0.1);
    const other = { id: 'other', startedAt: 1_700_000_000_500, notes: 1, deviation: 0, inTune: 1, compared: 0, matched: 0 };
    h.storage.items.set(practiceSessionsKey, JSON.stringify([other, ...h.stored()]));
    h.log.recordPracticeNote(40, 0, 0.1);
    expect(h.log.sessions().map((s) => s.id)).toEqual(['other', 'session-1']);
  });
});

describe('readPracticeSessions', () => {
  const good = { id: 'a', startedAt: 5, notes: 1, deviation: 0, inTune: 1, compared: 0, matched: 0 };
  it.each<{ name: string; stored: string | null; read: PracticeSession[] | null }>([
    { name: 'an absent key', stored: null, read: [] },
    { name: 'a value that is not an array', stored: '{"id":"a"}', read: [] },
    { name: 'text that is not JSON', stored: '[{', read: null },
    {
      name: 'entries without notes, with negative or huge counts, or a number id',
      stored: JSON.stringify([good, { ...good, notes: 0 }, { ...good, deviation: -1 }, { ...good, startedAt: 9e15 }, { ...good, id: 3 }, 'x']),
      read: [good],
    },
    { name: 'more than 30 entries', stored: JSON.stringify(Array(35).fill(good)), read: Array(30).fill(good) },
  ])('reads $name', ({ stored, read }) => {
    const storage = new FakeStorage();
    if (stored !== null) storage.items.set(practiceSessionsKey, stored);
    expect(readPracticeSessions(storage)).toEqual(read);
  });

  it('counts refused storage as unreadable', () => {
    const storage = new FakeStorage();
    storage.failReads = true;
    expect(readPracticeSessions(storage)).toBeNull();
  });
});

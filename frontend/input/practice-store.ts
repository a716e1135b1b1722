// The practice notes in IndexedDB: database "vel-kor-practice-events", one store "notes" keyed by
// [session, sequence]. The database is opened once per page and that open (or its failure) serves
// every later call.
import type { PracticeEvent } from './practice-sessions';

export const practiceDbName = 'vel-kor-practice-events';
const storeName = 'notes';
const lastSequence = Number.MAX_SAFE_INTEGER;

export interface PracticeStore {
  /** Puts one note and deletes every note of the dropped sessions, in one transaction. */
  storePracticeEvent(sessionId: string, sequence: number, event: PracticeEvent, droppedSessionIds: readonly string[]): Promise<void>;
  /** A session's notes in sequence order. */
  loadPracticeEvents(sessionId: string): Promise<PracticeEvent[]>;
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
  });
}

export function openPracticeDb(factory: IDBFactory | undefined): Promise<IDBDatabase> {
  if (!factory) return Promise.reject(new Error('IndexedDB unavailable'));
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(practiceDbName, 1);
    } catch (error) {
      reject(error);
      return;
    }
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(storeName)) {
        request.result.createObjectStore(storeName, { keyPath: ['session', 'sequence'] });
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB open failed'));
    request.onblocked = () => reject(new Error('IndexedDB open blocked'));
  });
}

function sessionRange(sessionId: string): IDBKeyRange {
  return IDBKeyRange.bound([sessionId, 0], [sessionId, lastSequence]);
}

export function createPracticeStore(factory: IDBFactory | undefined): PracticeStore {
  let opened: Promise<IDBDatabase> | null = null;
  const database = () => {
    opened ??= openPracticeDb(factory);
    return opened;
  };
  return {
    async storePracticeEvent(sessionId, sequence, event, dropped) {
      const db = await database();
      await new Promise<void>((resolve, reject) => {
        const transaction = db.transaction(storeName, 'readwrite');
        const store = transaction.objectStore(storeName);
        store.put({ ...event, session: sessionId, sequence });
        for (const id of dropped) store.delete(sessionRange(id));
        transaction.oncomplete = () => resolve();
        transaction.onabort = () => reject(transaction.error ?? new Error('IndexedDB write aborted'));
      });
    },
    async loadPracticeEvents(sessionId) {
      const db = await database();
      const records = await requestResult(db.transaction(storeName, 'readonly').objectStore(storeName).getAll(sessionRange(sessionId)));
      return (records as Array<PracticeEvent & { session?: string; sequence?: number }>).map(
        ({ session: _session, sequence: _sequence, ...event }) => event,
      );
    },
  };
}

// Makes the engine collect the page's garbage in full, as it would on its own some time later: the
// engine lets go of what only garbage holds (a closed stream's capture pipeline, say) only then.
import type { RunningApp } from './app';

/**
 * Allocates until an object that survived earlier collections is gone, which takes a full
 * collection, then waits `settleMs` for the engine to end what the collection let go.
 */
export async function collectGarbage(app: RunningApp, settleMs = 3000): Promise<void> {
  const collected = await app.run<boolean>(`
    const churn = () => {
      for (let i = 0; i < 8; i++) new Uint8Array(new ArrayBuffer(16 << 20))[i] = 1;
      let objects = [];
      for (let i = 0; i < 100000; i++) objects.push({ i });
      objects = null;
    };
    const pause = () => new Promise((resolve) => setTimeout(resolve, 100));
    let held = { list: Array.from({ length: 1000 }, (_, i) => ({ i })) };
    const ref = new WeakRef(held);
    // Collections it survives make it old: only a full collection takes it then.
    for (let round = 0; round < 3; round++) { churn(); await pause(); }
    held = null;
    for (let round = 0; round < 60; round++) {
      churn();
      await pause();
      if (ref.deref() === undefined) return true;
    }
    return false;`);
  if (!collected) throw new Error('the page kept an object nothing refers to: no full collection');
  await new Promise((resolve) => setTimeout(resolve, settleMs));
}

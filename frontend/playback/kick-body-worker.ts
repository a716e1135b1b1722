// Starts the page's one kick-body worker. Kept apart from the client so that the client can be
// bundled and tested without the worker asset.

export function startKickBodyWorker(): Worker {
  return new Worker(new URL('./kick-body.worker.ts', import.meta.url), { type: 'module' });
}

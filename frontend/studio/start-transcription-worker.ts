// The page's one transcription worker, started once when the page loads; kept apart from the
// client so that the client's logic runs without a bundler.
import type { TranscribePort } from '../analysis/transcription-client';

export function startTranscriptionWorker(): TranscribePort {
  return new Worker(new URL('../analysis/transcription.worker.ts', import.meta.url), { type: 'module' });
}

// The page's MIDI bass-line worker; kept apart from its reader so the reader's logic runs without
// a bundler.
import type { MidiLinePort } from './midi-worker-reader';

export function startMidiBasslineWorker(): MidiLinePort {
  return new Worker(new URL('./midi-bassline.worker.ts', import.meta.url), { type: 'module' });
}

// The MIDI import in the real page: its modules as a classic script and its worker as a module,
// and the page script prologue that sets up `M` (the modules), `viaWorker` (a loader reading
// through a module worker of the bundled worker) and `bytesOf(base64)`.
import { bundleChunks } from './page-bundle';

export interface MidiImportPage {
  script: string;
  workerCode: string;
}

export async function bundleMidiImport(): Promise<MidiImportPage> {
  const [page, worker] = await Promise.all([
    bundleChunks('e2e/midi-import-entry.ts', 'iife', '__velkorMidi'),
    bundleChunks('frontend/import/midi-bassline.worker.ts', 'es'),
  ]);
  return { script: page[0]!.code, workerCode: worker[0]!.code };
}

/**
 * A page script for `app.run` that first sets up `M` (the modules), `viaWorker` (a loader reading
 * through a module worker of the bundled worker) and `bytesOf(base64)`, then runs `body`. Pass
 * the worker code as the first argument; `body` finds its own from `arguments[1]` on.
 */
export function midiImportScript(page: MidiImportPage, body: string): string {
  return `${page.script};
    const M = __velkorMidi;
    M.setLanguage('en');
    const workerUrl = URL.createObjectURL(new Blob([arguments[0]], { type: 'text/javascript' }));
    const viaWorker = M.createMidiWorkerReader(() => new Worker(workerUrl, { type: 'module' }));
    const bytesOf = (base64) => new Blob([Uint8Array.fromBase64(base64)]);
    ${body}`;
}

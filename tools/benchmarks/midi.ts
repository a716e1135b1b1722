// The MIDI bass-line import of the hardest 2 MB file: one track of 1-tick notes in running status.
// In the real app, through the worker the app carries (the path the studio takes) and on the page's own
// thread, each with the longest stall of the page's thread while it ran (a message loop that
// notes the longest gap between its turns); then on Node's thread. Medians of five runs.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, repositoryRoot } from '../../e2e/harness/app';
import { bundleMidiImport, midiImportScript } from '../../e2e/harness/midi-import-page';
import { importMidiBassline, loadMidiLineReader, maxMidiFileBytes } from '../../frontend/import/midi-bassline';
import { shortNotesFile } from '../../frontend/testing/midi-test-files';

const runs = 5;
const { file, notes } = shortNotesFile(maxMidiFileBytes);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const round = (value: number, places: number) => Math.round(value * 10 ** places) / 10 ** places;

const page = await bundleMidiImport();
const assets = readdirSync(join(repositoryRoot, 'build', 'page', 'assets'));
const appWorker = assets.find((name) => name.startsWith('midi-bassline.worker-'));
if (appWorker === undefined) throw new Error('the app carries no MIDI worker: build it first');
const app = await launchApp();
let inApp: Record<'worker' | 'page', { seconds: number[]; stallMs: number[] }>;
try {
  inApp = await app.run(
    midiImportScript(
      page,
      `const [base64, runs, appWorker] = [arguments[1], arguments[2], arguments[3]];
       const inApp = M.createMidiWorkerReader(() => new Worker('/assets/' + appWorker, { type: 'module' }));
       // Turns of a message loop: the longest gap between two is the longest the page could not answer.
       // Stopping waits for the loop's next turn, so a stall at the very end is counted too.
       const watch = () => {
         const channel = new MessageChannel();
         let last = performance.now(), longest = 0, stopping = null;
         channel.port1.onmessage = () => {
           const now = performance.now();
           longest = Math.max(longest, now - last);
           last = now;
           if (stopping) stopping(longest);
           else channel.port2.postMessage(0);
         };
         channel.port2.postMessage(0);
         return () => new Promise((resolve) => { stopping = resolve; });
       };
       const out = { worker: { seconds: [], stallMs: [] }, page: { seconds: [], stallMs: [] } };
       // All worker runs first: the page runs leave garbage whose collection would stall the worker's.
       for (const [name, load] of [['worker', inApp], ['page', M.loadMidiLineReader]]) {
         for (let run = 0; run < runs; run++) {
           const blob = bytesOf(base64);
           await new Promise((resolve) => setTimeout(resolve, 50));
           const stop = watch();
           const started = performance.now();
           const line = await M.importMidiBassline(blob, load);
           out[name].seconds.push((performance.now() - started) / 1000);
           out[name].stallMs.push(await stop());
           if (line.notes.length === 0) throw new Error('no notes');
         }
       }
       return out;`,
    ),
    page.workerCode,
    Buffer.from(file).toString('base64'),
    runs,
    appWorker,
  );
} finally {
  await app.close();
}

const node: number[] = [];
for (let run = 0; run < runs; run++) {
  const started = performance.now();
  await importMidiBassline(new Blob([file]), loadMidiLineReader);
  node.push((performance.now() - started) / 1000);
}

console.log(`file_bytes: ${file.length}`);
console.log(`file_notes: ${notes}`);
console.log(`import_2mb_s: ${round(median(inApp.worker.seconds), 3)}`);
console.log(`page_stall_ms: ${round(median(inApp.worker.stallMs), 1)}`);
console.log(`import_2mb_on_page_s: ${round(median(inApp.page.seconds), 3)}`);
console.log(`page_stall_on_page_ms: ${round(median(inApp.page.stallMs), 1)}`);
console.log(`import_2mb_node_s: ${round(median(node), 3)}`);

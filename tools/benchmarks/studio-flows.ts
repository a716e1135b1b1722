// The separate-bass and project flows in the real app on a 5-minute song (44.1 kHz 16-bit stereo,
// built from a fixture with sox), timed in the page: the press of "Separate bass" to the "Done"
// stage; the save dialog's answer to "Saved …" (mix, backing, kick and bass); the open dialog's
// answer to "Opened …". Beside them the web process's resident memory after the separation minus
// before it, and the size of the stems the session keeps, which that growth should be close to.

import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp } from '../../e2e/harness/app';
import { answerSaveDialog } from '../../e2e/harness/file-dialogs';
import { importFile, waitForAlert } from '../../e2e/harness/flow-steps';
import { residentMemory } from '../../e2e/harness/process-memory';
import { click, pickWithDialog, waitFor } from '../../e2e/harness/studio-page';
import { pause, writeFiveMinuteSong } from './bench-songs';
import { installStallProbe, readStalls } from './studio-stalls';

const songSeconds = 300;
const rate = 44_100;

// Marks in the page: the press, the "Done" stage, the dialogs' answers and the project statuses.
const installProbes = `
  const marks = (window.__flowMarks = {});
  const bridge = window.__velkorBridge;
  const invoke = bridge.invoke;
  bridge.invoke = async (name, ...rest) => {
    if (name === 'dsp_begin') marks.dspBegin ??= performance.now();
    if (name === 'dsp_run') marks.runStart ??= performance.now();
    if (name === 'dsp_read') marks.readStart ??= performance.now();
    const result = await invoke(name, ...rest);
    if (name === 'dsp_run') marks.runEnd ??= performance.now();
    if (name === 'dsp_read') marks.dspRead = performance.now();
    if (name === 'plugin:dialog|save') marks.saveAnswered = performance.now();
    if (name === 'plugin:dialog|open') marks.openAnswered = performance.now();
    return result;
  };
  document.addEventListener('click', (event) => {
    if (event.target.id === 'separate-bass') marks.pressed = performance.now();
  }, { capture: true });
  const watch = (id, react) => {
    const element = document.getElementById(id);
    new MutationObserver(() => react(element.textContent)).observe(element, { childList: true, characterData: true, subtree: true });
  };
  const stages = { 'Detecting notes…': 'detecting', 'Loading backing and kick…': 'loading', Done: 'done' };
  watch('separation-stage', (text) => { if (stages[text]) marks[stages[text]] ??= performance.now(); });
  watch('project-status', (text) => {
    if (text.startsWith('Saved')) marks.saved ??= performance.now();
    if (text.startsWith('Opened')) marks.opened ??= performance.now();
  });`;

interface Marks {
  pressed: number;
  dspBegin: number;
  runStart: number;
  runEnd: number;
  readStart: number;
  dspRead: number;
  detecting: number;
  loading: number;
  done: number;
  saveAnswered: number;
  saved: number;
  openAnswered: number;
  opened: number;
}

/** separate_flow_5min_s, save_project_5min_s, open_project_5min_s and the separation's memory. */
export async function benchFlows(): Promise<Record<string, number>> {
  const folder = mkdtempSync(join(tmpdir(), 'velkor-bench-flows-'));
  try {
    const song = join(folder, 'Song.wav');
    writeFiveMinuteSong(song);
    const app = await launchApp();
    try {
      await app.session.setTimeouts(undefined, undefined, 600_000);
      const data = join(app.dataHome, 'data');
      await importFile(app, 'mix-file', song);
      await app.run(installProbes);
      await installStallProbe(app, 'separate-bass', 'separation-stage', 'separation-percent', 'Done');
      await pause(3000);
      const before = residentMemory(data).webMiB;

      await click(app, '#separate-bass');
      await waitFor(app, `document.getElementById('separation-status').textContent === 'Bass-free backing ready.'`, 600_000);
      // The collector gives back what the run left behind in its own time: the lowest of ten
      // readings a second apart.
      let after = Number.POSITIVE_INFINITY;
      for (let reading = 0; reading < 10; reading++) {
        await pause(1000);
        after = Math.min(after, residentMemory(data).webMiB);
      }

      const project = join(folder, 'Bench.velkor');
      await Promise.all([click(app, '#save-project'), answerSaveDialog(project)]);
      await waitFor(app, 'window.__flowMarks.saved', 600_000);

      await click(app, '#reset');
      await waitForAlert(app);
      await app.session.acceptAlert();
      await waitFor(app, `document.getElementById('save-project').disabled`);
      await pickWithDialog(app, '#load-project', project);
      await waitFor(app, 'window.__flowMarks.opened', 600_000);

      const marks = await app.run<Marks>('return window.__flowMarks;');
      const stalls = await readStalls(app);
      // Every gap over 100 ms with the stage and percent shown before and after it, on stderr so
      // that stdout keeps its figures.
      for (const gap of stalls.gaps) {
        console.error(`separate gap: ${gap.ms} ms at ${Math.round(gap.at - marks.pressed)} ms after the press, "${gap.before}" -> "${gap.after}"`);
      }
      const s = (from: number, to: number) => (to - from) / 1000;
      // "no_bass.wav" holds two float channels, "bass.wav" and "kick.wav" one each.
      const stemsMiB = (songSeconds * rate * 4 * 4) / 1_048_576;
      return {
        separate_flow_5min_s: s(marks.pressed, marks.done),
        // Its split: the song decoded at 44.1 kHz; the native separation from the job's begin to its
        // last read-back; the turn to the "Detecting notes…" stage; the stems written, decoded and
        // the bass transcribed (the kick and backing analysed beside it); the last analyses
        // collected and everything installed.
        separate_decode_s: s(marks.pressed, marks.dspBegin),
        separate_native_s: s(marks.dspBegin, marks.dspRead),
        // The native part's own split: the upload, the run (from its call to its reply), the read-back.
        separate_upload_s: s(marks.dspBegin, marks.runStart),
        separate_run_s: s(marks.runStart, marks.runEnd),
        separate_read_s: s(marks.readStart, marks.dspRead),
        separate_stems_s: s(marks.dspRead, marks.detecting),
        separate_transcribe_s: s(marks.detecting, marks.loading),
        separate_install_s: s(marks.loading, marks.done),
        save_project_5min_s: s(marks.saveAnswered, marks.saved),
        open_project_5min_s: s(marks.openAnswered, marks.opened),
        project_5min_mb: statSync(project).size / 1e6,
        separate_web_rss_growth_mib: after - before,
        separate_kept_stems_mib: stemsMiB,
        // The longest the page's main thread went without a turn from the press to "Done" and the
        // few seconds after it.
        separate_longest_stall_ms: stalls.longestMs,
      };
    } finally {
      await app.close();
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

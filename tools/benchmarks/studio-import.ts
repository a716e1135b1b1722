// Imports through the real app's file buttons and open dialog, timed in the page from the dialog's
// answer to the ready status: a 12-minute bass WAV and a 5-minute full song (44.1 kHz 16-bit,
// built from a fixture with sox), each in an app of its own so its peak memory is its own, and
// each three times (the median run is reported). The
// split adds up to the total: reading the picked file from the host; decoding (from the last read
// to the worker's job: the file's bytes, the engine's decode, the copies for the worker), of which
// the engine's decode alone is given too; the worker's analysis; installing (everything after the
// worker's answer up to the ready status).

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, type RunningApp } from '../../e2e/harness/app';
import { peakMemory } from '../../e2e/harness/process-memory';
import { click, pickWithDialog } from '../../e2e/harness/studio-page';
import { writeFiveMinuteSong, writeTwelveMinuteBass } from './bench-songs';

// Page probes: the dialog's answer and the host reads (through the bridge the page calls), the
// decode at the analysis rate, the worker's job, and the status lines.
const installProbes = `
  const marks = (window.__importMarks = { reads: 0 });
  const bridge = window.__velkorBridge;
  const invoke = bridge.invoke;
  bridge.invoke = async (name, ...rest) => {
    const result = await invoke(name, ...rest);
    if (name === 'plugin:dialog|open') marks.answered = performance.now();
    if (name === 'plugin:fs|read') marks.lastRead = performance.now();
    return result;
  };
  const Offline = window.OfflineAudioContext;
  window.OfflineAudioContext = class extends Offline {
    async decodeAudioData(bytes) {
      const analysis = this.sampleRate === 8000;
      if (analysis) marks.decodeStart ??= performance.now();
      try { return await super.decodeAudioData(bytes); } finally { if (analysis) marks.decodeEnd = performance.now(); }
    }
  };
  const post = Worker.prototype.postMessage;
  const watched = new WeakSet();
  Worker.prototype.postMessage = function (...args) {
    if (!watched.has(this)) {
      watched.add(this);
      // A capturing listener runs before the client's, so the mark precedes the installing.
      this.addEventListener('message', () => { marks.workerEnd = performance.now(); }, { capture: true });
    }
    marks.workerStart ??= performance.now();
    return post.apply(this, args);
  };
  for (const id of ['import-status', 'files-status']) {
    const status = document.getElementById(id);
    new MutationObserver(() => {
      const text = status.textContent;
      if (text.startsWith('Bass notes ready.') || text.startsWith('Full song ready.')) marks.ready ??= performance.now();
      if (status.hasAttribute('data-error')) marks.error = text;
    }).observe(status, { childList: true, characterData: true, subtree: true, attributes: true });
  }`;

interface Marks {
  answered: number;
  lastRead: number;
  decodeStart: number;
  decodeEnd: number;
  workerStart: number;
  workerEnd: number;
  ready?: number;
  error?: string;
}

async function timeImport(role: 'file' | 'mix-file', path: string): Promise<{ marks: Marks; webMiB: number }> {
  const app: RunningApp = await launchApp();
  try {
    await app.run(installProbes);
    await click(app, '#import');
    await pickWithDialog(app, `[data-file="${role}"]`, path);
    const deadline = Date.now() + 120_000;
    let marks: Marks;
    for (;;) {
      marks = await app.run<Marks>('return window.__importMarks;');
      if (marks.ready !== undefined) break;
      if (marks.error) throw new Error(`the import failed: ${marks.error}`);
      if (Date.now() > deadline) throw new Error('the import did not finish in 2 minutes');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return { marks, webMiB: peakMemory(join(app.dataHome, 'data')).webMiB };
  } finally {
    await app.close();
  }
}

function figures(prefix: string, total: string, { marks, webMiB }: { marks: Marks; webMiB: number }): Record<string, number> {
  const s = (from: number, to: number) => (to - from) / 1000;
  return {
    [total]: s(marks.answered, marks.ready!),
    [`${prefix}_read_s`]: s(marks.answered, marks.lastRead),
    [`${prefix}_decode_s`]: s(marks.lastRead, marks.workerStart),
    [`${prefix}_engine_decode_s`]: s(marks.decodeStart, marks.decodeEnd),
    [`${prefix}_analysis_s`]: s(marks.workerStart, marks.workerEnd),
    [`${prefix}_install_s`]: s(marks.workerEnd, marks.ready!),
    [`${prefix}_web_peak_mib`]: webMiB,
  };
}

// The machine is shared, so one run says little: each import runs this often, alternating, and
// the run with the median total gives the figures.
const runs = 3;

function median(runs: Record<string, number>[], total: string): Record<string, number> {
  return runs.slice().sort((a, b) => a[total]! - b[total]!)[runs.length >> 1]!;
}

/** import_bass_12min_s and import_mix_5min_s with their splits and the web process's peak memory. */
export async function benchImports(): Promise<Record<string, number>> {
  const folder = mkdtempSync(join(tmpdir(), 'velkor-bench-studio-'));
  try {
    const bass = join(folder, 'bass-12min.wav');
    const mix = join(folder, 'mix-5min.wav');
    writeTwelveMinuteBass(bass);
    writeFiveMinuteSong(mix);
    const bassRuns: Record<string, number>[] = [];
    const mixRuns: Record<string, number>[] = [];
    for (let run = 0; run < runs; run++) {
      bassRuns.push(figures('bass', 'import_bass_12min_s', await timeImport('file', bass)));
      mixRuns.push(figures('mix', 'import_mix_5min_s', await timeImport('mix-file', mix)));
    }
    return { ...median(bassRuns, 'import_bass_12min_s'), ...median(mixRuns, 'import_mix_5min_s') };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

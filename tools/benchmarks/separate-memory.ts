// ./bench separate-memory: the separate-bass flow alone in the real app on a 5-minute song, with the
// web process's resident memory sampled through the run and for a while after it: what the page
// holds once the stems are installed, and how long the engine takes to give back the rest.
// Prints the growth over the memory before the press: its peak, at "Done", and after 1 to 20 s.
//
// For a closer look: --detail splits the growth after 20 s by the kind of memory (below);
// JSC_logGC=1 has the engine log every collection of the page and of each worker on stderr, here
// interleaved with the flow's stages and the memory at each; with VELKOR_SMAPS_DIR=DIR the web
// process's memory map is written there before and after, for a comparison region by region.

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp } from '../../e2e/harness/app';
import { importFile } from '../../e2e/harness/flow-steps';
import { appProcesses, residentMemory } from '../../e2e/harness/process-memory';
import { click } from '../../e2e/harness/studio-page';
import { pause, writeFiveMinuteSong } from './bench-songs';

const songSeconds = 300;
const rate = 44_100;
const settleSeconds = 20;
const reportAt = [1, 2, 5, 10, 15, 20];
const logStages = process.env.JSC_logGC !== undefined;
const mapsFolder = process.env.VELKOR_SMAPS_DIR;
const detail = process.argv.includes('--detail');

/**
 * Resident KiB of the process by kind: the engine's array buffers live in reservations of many
 * gigabytes (its cages), the rest of its heaps, the threads' stacks and malloc's in smaller
 * anonymous mappings, and libraries and shared memory are mapped from files.
 */
function residentByKind(pid: number): Record<'cage' | 'anonymous' | 'files', number> {
  const kinds = { cage: 0, anonymous: 0, files: 0 };
  let kind: keyof typeof kinds = 'anonymous';
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const range = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (range) {
      const size = parseInt(range[2]!, 16) - parseInt(range[1]!, 16);
      const name = range[3]!;
      kind = name.startsWith('/') ? 'files' : !name && size >= 2 ** 30 ? 'cage' : 'anonymous';
      continue;
    }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (rss) kinds[kind] += Number(rss[1]);
  }
  return kinds;
}

const folder = mkdtempSync(join(tmpdir(), 'velkor-bench-memory-'));
try {
  const song = join(folder, 'Song.wav');
  writeFiveMinuteSong(song);
  const app = await launchApp();
  try {
    const data = join(app.dataHome, 'data');
    const web = () => residentMemory(data).webMiB;
    const saveMaps = (name: string) => {
      if (!mapsFolder) return;
      for (const pid of appProcesses(data).web) writeFileSync(join(mapsFolder, `${name}-${pid}`), readFileSync(`/proc/${pid}/smaps`));
    };
    await importFile(app, 'mix-file', song);
    await pause(3000);
    const before = web();
    saveMaps('before');
    const webPid = appProcesses(data).web[0];
    const kindsBefore = detail && webPid !== undefined ? residentByKind(webPid) : undefined;

    await click(app, '#separate-bass');
    let peak = before;
    let stage = '';
    while (stage !== 'Done') {
      peak = Math.max(peak, web());
      const now = await app.run<string>(`return document.getElementById('separation-stage').textContent;`);
      if (now !== stage && logStages) console.error(`\n[stage ${now}: ${web() - before} MiB]`);
      if (now !== stage) saveMaps(now.replace(/\W/g, '').toLowerCase());
      stage = now;
      await pause(200);
    }
    const figures: Record<string, number> = {
      separate_web_rss_peak_growth_mib: peak - before,
      separate_web_rss_done_growth_mib: web() - before,
    };
    for (let second = 1; second <= settleSeconds; second++) {
      await pause(1000);
      if (logStages) console.error(`\n[+${second} s: ${web() - before} MiB]`);
      if (reportAt.includes(second)) figures[`separate_web_rss_growth_${second}s_mib`] = web() - before;
    }
    saveMaps('after');
    if (kindsBefore && webPid !== undefined) {
      const kindsAfter = residentByKind(webPid);
      for (const kind of ['cage', 'anonymous', 'files'] as const) {
        figures[`separate_web_rss_growth_20s_${kind}_mib`] = (kindsAfter[kind] - kindsBefore[kind]) / 1024;
      }
    }
    // "no_bass.wav" holds two float channels, "bass.wav" and "kick.wav" one each.
    figures.separate_kept_stems_mib = (songSeconds * rate * 4 * 4) / 1_048_576;
    for (const [key, value] of Object.entries(figures)) console.log(`${key}: ${Math.round(value)}`);
  } finally {
    await app.close();
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}

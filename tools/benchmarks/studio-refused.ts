// A file the import refuses should cost nothing: a 60-minute stereo FLAC (about 55 MB, a quiet
// tone at 24 kHz made with sox) picked as the full song through the real app's files dialog and
// open dialog, refused for its length. The figure is the web process's resident memory once the
// refusal has settled minus before the pick.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp } from '../../e2e/harness/app';
import { waitForText } from '../../e2e/harness/flow-steps';
import { residentMemory } from '../../e2e/harness/process-memory';
import { click, pickWithDialog } from '../../e2e/harness/studio-page';
import { pause } from './bench-songs';

const refusal = 'Choose a track up to 12 minutes long.';
// Long enough for what a refused load leaves behind (a decode still running, buffers not yet
// given back) to show.
const settleMs = 5000;

/** The web process's growth, in MiB, from before picking `path` as the full song to after its refusal. */
export async function refusedFileGrowth(path: string): Promise<number> {
  const app = await launchApp();
  try {
    const data = join(app.dataHome, 'data');
    await click(app, '#import');
    await pause(settleMs);
    const before = residentMemory(data).webMiB;
    await pickWithDialog(app, '#files-panel [data-file="mix-file"]', path);
    await waitForText(app, '#files-status', refusal, 120_000);
    await pause(settleMs);
    return residentMemory(data).webMiB - before;
  } finally {
    await app.close();
  }
}

/** refused_long_file_rss_growth_mib: what a refused 60-minute FLAC leaves in the web process. */
export async function benchRefusedLongFile(): Promise<Record<string, number>> {
  const folder = mkdtempSync(join(tmpdir(), 'velkor-bench-refused-'));
  try {
    const hour = join(folder, 'hour.flac');
    execFileSync('sox', ['-n', '-r', '24000', '-c', '2', '-b', '16', hour, 'synth', '3600', 'sine', '110', 'vol', '0.3']);
    return { refused_long_file_rss_growth_mib: await refusedFileGrowth(hour) };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The paused studio at rest in the real app (demo phrase loaded): the web process's CPU use over a
// 10-second window before anything has played, and again after 4 s of play and a pause. The click
// on Play is the first gesture and opens the input (the driver's mock microphones), whose tuner then
// shows their hum; a paused studio paints only what changes, so the second stays close to the first.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, type RunningApp } from '../../e2e/harness/app';
import { appProcesses } from '../../e2e/harness/process-memory';
import { click, waitFor } from '../../e2e/harness/studio-page';
import { pause } from './bench-songs';

const windowMs = 10_000;
const ticksPerSecond = 100;

/** CPU ticks (user + system) of a process so far, 0 when it is gone. */
function cpuTicks(pid: number): number {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name may hold spaces and brackets: the fields after its closing bracket are fixed.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

/** Percent of one core that the app's web processes use over the next `ms` milliseconds. */
export async function webProcessCpuPercent(app: RunningApp, ms = windowMs): Promise<number> {
  const { web } = appProcesses(join(app.dataHome, 'data'));
  const sum = () => web.reduce((total, pid) => total + cpuTicks(pid), 0);
  const before = sum();
  const start = process.hrtime.bigint();
  await pause(ms);
  const ticks = sum() - before;
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return (ticks / ticksPerSecond / seconds) * 100;
}

/** idle_cpu_percent_before_play and idle_cpu_percent_after_play. */
export async function benchIdle(): Promise<Record<string, number>> {
  const app = await launchApp();
  try {
    await waitFor(app, `!document.getElementById('play').disabled`);
    await pause(2000);
    const before = await webProcessCpuPercent(app);
    await click(app, '#play');
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing')`);
    await pause(4000);
    await click(app, '#play');
    await waitFor(app, `!document.getElementById('play').hasAttribute('data-playing')`);
    await pause(1000);
    const after = await webProcessCpuPercent(app);
    return { idle_cpu_percent_before_play: before, idle_cpu_percent_after_play: after };
  } finally {
    await app.close();
  }
}

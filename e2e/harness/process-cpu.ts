// CPU time of the app's web process, whole and per thread, read from /proc: the app is the
// process whose environment names this run's data folder.
import { readdirSync, readFileSync } from 'node:fs';

function read(path: string): string {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
}

/** The fields after the command name, which may hold spaces and brackets. */
function statFields(path: string): string[] {
  const stat = read(path);
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

/** utime + stime in clock ticks of 10 ms. */
function ticksOf(path: string): number {
  const fields = statFields(path);
  return Number(fields[11] ?? 0) + Number(fields[12] ?? 0);
}

/** The web process of the app whose XDG_DATA_HOME is `dataHome`. */
export function webProcessId(dataHome: string): string {
  const pids = readdirSync('/proc').filter((name) => /^\d+$/.test(name));
  const host = pids.find(
    (pid) => read(`/proc/${pid}/cmdline`).split('\0')[0]!.endsWith('/vel-kor') && read(`/proc/${pid}/environ`).includes(`XDG_DATA_HOME=${dataHome}`),
  );
  const web = pids.find((pid) => statFields(`/proc/${pid}/stat`)[1] === host && read(`/proc/${pid}/cmdline`).includes('WebKitWebProcess'));
  if (!host || !web) throw new Error('web process not found');
  return web;
}

/** Ticks of every thread of `pid`, keyed by "name tid". */
function threadTicks(pid: string): Map<string, number> {
  const ticks = new Map<string, number>();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    const name = read(`/proc/${pid}/task/${tid}/comm`).trim();
    ticks.set(`${name} ${tid}`, ticksOf(`/proc/${pid}/task/${tid}/stat`));
  }
  return ticks;
}

export interface CpuSample {
  /** The whole process, in percent of one core. */
  percent: number;
  /** Threads that used any time, in percent of one core, busiest first. */
  threads: Array<[string, number]>;
}

/** The web process's CPU over `seconds`, whole and per thread. */
export async function sampleCpu(pid: string, seconds: number): Promise<CpuSample> {
  const before = threadTicks(pid);
  const total = ticksOf(`/proc/${pid}/stat`);
  const start = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const after = threadTicks(pid);
  const elapsed = Date.now() - start;
  const percent = (ticks: number) => (ticks * 10 * 100) / elapsed;
  const threads: Array<[string, number]> = [];
  for (const [thread, ticks] of after) {
    const used = ticks - (before.get(thread) ?? 0);
    if (used > 0) threads.push([thread, percent(used)]);
  }
  threads.sort((a, b) => b[1] - a[1]);
  return { percent: percent(ticksOf(`/proc/${pid}/stat`) - total), threads };
}

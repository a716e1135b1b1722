// Peak and current resident memory of the app started by the harness and of its web processes, read
// from /proc: the app is the process whose environment names this run's data folder.
import { readdirSync, readFileSync } from 'node:fs';

function read(path: string): string | null {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null;
  }
}

function parentOf(pid: number): number {
  const stat = read(`/proc/${pid}/stat`);
  if (!stat) return -1;
  // The command name may hold spaces and brackets: the fields after its closing bracket are fixed.
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

function statusKiB(pid: number, key: 'VmHWM' | 'VmRSS'): number {
  const match = new RegExp(`${key}:\\s+(\\d+) kB`).exec(read(`/proc/${pid}/status`) ?? '');
  return match ? Number(match[1]) : 0;
}

function processes(): number[] {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
}

/** Peak resident MiB of the app whose XDG_DATA_HOME lies in `dataHome`, and of its web processes. */
export function peakMemory(dataHome: string): { hostMiB: number; webMiB: number } {
  return memory(dataHome, 'VmHWM');
}

/** Resident MiB now, of the same processes as `peakMemory`. */
export function residentMemory(dataHome: string): { hostMiB: number; webMiB: number } {
  return memory(dataHome, 'VmRSS');
}

/** The app whose XDG_DATA_HOME lies in `dataHome` and its web processes (host undefined when gone). */
export function appProcesses(dataHome: string): { host?: number; web: number[] } {
  const all = processes();
  const host = all.find((pid) => {
    const exe = read(`/proc/${pid}/cmdline`)?.split('\0')[0] ?? '';
    const env = read(`/proc/${pid}/environ`) ?? '';
    return exe.endsWith('/vel-kor') && env.includes(`XDG_DATA_HOME=${dataHome}`);
  });
  if (host === undefined) return { web: [] };
  const web = all.filter(
    (pid) => parentOf(pid) === host && (read(`/proc/${pid}/cmdline`) ?? '').includes('WebKitWebProcess'),
  );
  return { host, web };
}

function memory(dataHome: string, key: 'VmHWM' | 'VmRSS'): { hostMiB: number; webMiB: number } {
  const { host, web } = appProcesses(dataHome);
  if (host === undefined) return { hostMiB: 0, webMiB: 0 };
  const mib = (kib: number) => Math.round(kib / 1024);
  return { hostMiB: mib(statusKiB(host, key)), webMiB: mib(Math.max(0, ...web.map((pid) => statusKiB(pid, key)))) };
}

/** Resident MiB, open files and threads of the app's web process (the largest one), from /proc. */
export function webProcessLoad(dataHome: string): { residentMiB: number; files: number; threads: number } {
  const { web } = appProcesses(dataHome);
  const pid = web.sort((a, b) => statusKiB(b, 'VmRSS') - statusKiB(a, 'VmRSS'))[0];
  if (pid === undefined) throw new Error('no web process');
  const threads = /Threads:\s+(\d+)/.exec(read(`/proc/${pid}/status`) ?? '');
  return {
    residentMiB: Math.round(statusKiB(pid, 'VmRSS') / 1024),
    files: readdirSync(`/proc/${pid}/fd`).length,
    threads: threads ? Number(threads[1]) : 0,
  };
}

/** How many threads of the app's web process have a name containing `part` (as /proc shows it, cut to 15 characters). */
export function webThreadsNamed(dataHome: string, part: string): number {
  const { web } = appProcesses(dataHome);
  const pid = web.sort((a, b) => statusKiB(b, 'VmRSS') - statusKiB(a, 'VmRSS'))[0];
  if (pid === undefined) throw new Error('no web process');
  return readdirSync(`/proc/${pid}/task`).filter((task) => (read(`/proc/${pid}/task/${task}/comm`) ?? '').includes(part)).length;
}

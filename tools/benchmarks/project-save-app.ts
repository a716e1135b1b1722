// Saves a page-built project through the real app (page, bridge, web process, native save session)
// and opens it back through the shell's file reads, answering the dialogs on the test display.
// Reports the save rate including the commit's flush, the host's memory around the save, the time
// to open the project back, and the web process's peak memory. Run under tools/with-test-display.
// Usage: project-save-app.ts MEGABYTES FOLDER

import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchApp, repositoryRoot } from '../../e2e/harness/app';
import { answerOpenDialog, answerSaveDialog } from '../../e2e/harness/file-dialogs';
import { bundleForPage, importIntoPage } from '../../e2e/harness/page-bundle';

const [megabytes, folder] = process.argv.slice(2);
const total = Number(megabytes) * 1_000_000;

interface Proc {
  pid: number;
  ppid: number;
  comm: string;
}

function processes(): Proc[] {
  const list: Proc[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      list.push({ pid: Number(entry), ppid, comm });
    } catch {
      // gone meanwhile
    }
  }
  return list;
}

/** The first process named `comm` below `ancestor`. */
function descendant(ancestor: number, comm: string): number {
  const all = processes();
  const parents = new Map(all.map((p) => [p.pid, p.ppid]));
  const below = (pid: number): boolean => {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) if (p === ancestor) return true;
    return false;
  };
  const found = all.find((p) => p.comm.startsWith(comm) && below(p.pid));
  if (!found) throw new Error(`no ${comm} process found`);
  return found.pid;
}

function statusMb(pid: number, key: 'VmRSS' | 'VmHWM'): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .find((l) => l.startsWith(`${key}:`));
  return line ? Number(line.split(/\s+/)[1]) / 1024 : Number.NaN;
}

const app = await launchApp();
try {
  await app.session.setTimeouts(undefined, undefined, 600_000);
  await app.run(importIntoPage, await bundleForPage(resolve(repositoryRoot, 'e2e/page/project-files.ts')));
  const host = descendant(process.pid, 'vel-kor');
  const web = descendant(host, 'WebKitWebProces');

  // The page builds the project with its own writer and keeps it for the comparison afterwards.
  await app.run(
    `const m = window.__pageModules;
     const track = (bytes, seed) => {
       const data = new Uint8Array(bytes);
       for (let i = 0; i < bytes; i += 997) data[i] = (i + seed) & 0xff;
       return data;
     };
     // Tracks as the page holds picked files: the file with its chunks of at most 1 MiB.
     const picked = (bytes, seed, name) => {
       const chunks = [];
       for (let at = 0; at < bytes; at += 1048576) chunks.push(track(Math.min(1048576, bytes - at), seed + at));
       return m.holdBytes(new File(chunks, name, { type: 'audio/wav' }), chunks);
     };
     const mixBytes = Math.round(arguments[0] * 0.6);
     window.__benchProject = m.writeProject(m.validDocument(), {
       mix: picked(mixBytes, 1, 'song.wav'),
       bass: picked(arguments[0] - mixBytes, 2, 'bass.wav'),
     });`,
    total,
  );

  const hostBefore = statusMb(host, 'VmRSS');
  let hostMax = hostBefore;
  const sampler = setInterval(() => {
    hostMax = Math.max(hostMax, statusMb(host, 'VmRSS'));
  }, 20);
  const destination = join(folder!, 'bench.velkor');
  // The time runs from the first command after the dialog to the commit's answer.
  const [save] = await Promise.all([
    app.run<{ seconds: number; chunkSeconds: number; finishSeconds: number; bytes: number; result: unknown }>(
      `const m = window.__pageModules;
       const invoke = window.__velkorBridge.invoke;
       let started = 0;
       let inChunks = 0;
       let inFinish = 0;
       const timed = async (name, args) => {
         const at = performance.now();
         if (name === 'project_begin') started = at;
         try {
           return await invoke(name, args);
         } finally {
           if (name === 'project_chunk') inChunks += performance.now() - at;
           if (name === 'project_finish') inFinish += performance.now() - at;
         }
       };
       const result = await m.saveProjectFile(timed, window.__benchProject, 'Bench.velkor');
       return { seconds: (performance.now() - started) / 1000, chunkSeconds: inChunks / 1000, finishSeconds: inFinish / 1000, bytes: window.__benchProject.size, result };`,
    ),
    answerSaveDialog(destination),
  ]);
  clearInterval(sampler);
  const hostAfter = statusMb(host, 'VmRSS');

  // Opening: the web process's peak is measured from here on (it still holds the saved project).
  const webBeforeOpen = statusMb(web, 'VmRSS');
  writeFileSync(`/proc/${web}/clear_refs`, '5');
  const [opened] = await Promise.all([
    app.run<{ seconds: number; readSeconds: number; same: boolean }>(
      `const m = window.__pageModules;
       const invoke = window.__velkorBridge.invoke;
       const path = await invoke('plugin:dialog|open', { options: { filters: [{ name: 'VEL-KOR project', extensions: ['velkor'] }] } });
       const started = performance.now();
       const file = await m.readPickedFile(invoke, path, m.maxProjectFileBytes);
       const read = performance.now();
       const project = await m.readProject(file);
       const seconds = (performance.now() - started) / 1000;
       const readSeconds = (read - started) / 1000;
       const a = new Uint8Array(await window.__benchProject.arrayBuffer());
       const b = new Uint8Array(await file.arrayBuffer());
       let same = a.length === b.length && Object.keys(project.files).length === 2;
       for (let i = 0; same && i < a.length; i += 4096) same = a[i] === b[i];
       return { seconds, readSeconds, same };`,
    ),
    answerOpenDialog(destination),
  ]);

  const saveMbS = save.bytes / 1e6 / save.seconds;
  console.log(`app_save_bytes: ${save.bytes}`);
  console.log(`save_seconds: ${save.seconds.toFixed(3)}`);
  console.log(`save_mb_s: ${saveMbS.toFixed(1)}`);
  console.log(`save_seconds_in_chunk_calls: ${save.chunkSeconds.toFixed(3)}`);
  console.log(`save_seconds_in_commit: ${save.finishSeconds.toFixed(3)}`);
  console.log(`host_rss_before_save_mb: ${hostBefore.toFixed(1)}`);
  console.log(`host_rss_max_during_save_mb: ${hostMax.toFixed(1)}`);
  console.log(`host_rss_after_save_mb: ${hostAfter.toFixed(1)}`);
  console.log(`open_seconds: ${opened.seconds.toFixed(3)}`);
  console.log(`open_seconds_reading_file: ${opened.readSeconds.toFixed(3)}`);
  console.log(`open_read_back_same: ${opened.same}`);
  console.log(`web_rss_before_open_mb: ${webBeforeOpen.toFixed(1)}`);
  console.log(`web_peak_open_mb: ${statusMb(web, 'VmHWM').toFixed(1)}`);
  console.log(`web_rss_after_open_mb: ${statusMb(web, 'VmRSS').toFixed(1)}`);
  if (JSON.stringify(save.result) !== JSON.stringify({ name: 'bench.velkor', method: 'file' }) || !opened.same)
    throw new Error('the project did not come back as saved');
} finally {
  await app.close();
}
process.exit(0);

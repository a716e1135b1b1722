import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, repositoryRoot, waitForPage, type RunningApp } from './harness/app';
import {
  answerOpenDialog,
  answerReplaceQuestion,
  answerSaveDialog,
  cancelDialog,
  dialogShown,
  waitForDialog,
} from './harness/file-dialogs';
import { bundleForPage, importIntoPage } from './harness/page-bundle';

// An outcome the page can hand back whether a call resolved or rejected.
const outcomeOf = `.then((value) => ({ resolved: value }), (error) => ({ rejected: String(error) }))`;

describe('project files through the host', () => {
  let app: RunningApp;
  let folder: string;
  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'velkor-project-e2e-'));
    app = await launchApp();
    await app.session.setTimeouts(undefined, undefined, 120_000);
    const code = await bundleForPage(resolve(repositoryRoot, 'e2e/page/project-files.ts'));
    await app.run(importIntoPage, code);
  }, 120_000);
  afterAll(async () => {
    await app?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('saves a page-built project of 50 MB and reads it back byte for byte', { timeout: 120_000 }, async () => {
    const destination = join(folder, 'Take.velkor');
    // The page builds the project with its own writer, keeps it, and saves it through the save
    // dialog and the native save session.
    const [saved] = await Promise.all([
      app.run<{ result: unknown; sha256: string; size: number }>(`
        const m = window.__pageModules;
        const track = (bytes, seed) => {
          const data = new Uint8Array(bytes);
          for (let i = 0; i < bytes; i += 997) data[i] = (i + seed) & 0xff;
          return data;
        };
        const blob = m.writeProject(m.validDocument(), {
          mix: new File([track(30_000_000, 1)], 'song.wav', { type: 'audio/wav' }),
          bass: new File([track(20_000_000, 2)], 'bass.wav', { type: 'audio/wav' }),
        });
        window.__savedProject = blob;
        const digest = await crypto.subtle.digest('SHA-256', await blob.arrayBuffer());
        const sha256 = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
        const result = await m.saveProjectFile(window.__velkorBridge.invoke, blob, 'Song.velkor');
        return { result, sha256, size: blob.size };`),
      answerSaveDialog(destination),
    ]);
    expect(saved.result).toEqual({ name: 'Take.velkor', method: 'file' });
    expect(saved.size).toBeGreaterThan(50_000_000);
    const onDisk = readFileSync(destination);
    expect(onDisk.length).toBe(saved.size);
    expect(createHash('sha256').update(onDisk).digest('hex')).toBe(saved.sha256);
    expect(readdirSync(folder)).toEqual(['Take.velkor']);

    // Opened back through the open dialog and the shell's file reads, then checked by the reader.
    const [opened] = await Promise.all([
      app.run<{ name: string; size: number; same: boolean; tracks: string[] }>(`
        const m = window.__pageModules;
        const file = await m.pickAndReadFile(window.__velkorBridge.invoke, 'project-file');
        const original = new Uint8Array(await window.__savedProject.arrayBuffer());
        const back = new Uint8Array(await file.arrayBuffer());
        let same = original.length === back.length;
        for (let i = 0; same && i < back.length; i++) same = original[i] === back[i];
        const project = await m.readProject(file);
        return { name: file.name, size: file.size, same, tracks: Object.keys(project.files).sort() };`),
      answerOpenDialog(destination),
    ]);
    expect(opened).toEqual({ name: 'Take.velkor', size: saved.size, same: true, tracks: ['bass', 'mix'] });
  });

  it('refuses paths never picked, and the picked path only as picked', async () => {
    const neighbour = join(folder, 'neighbour.velkor');
    writeFileSync(neighbour, 'VELKOR1\n');
    const refusals = await app.run<unknown[]>(
      `const invoke = window.__velkorBridge.invoke;
       const picked = arguments[0];
       return Promise.all([
         invoke('plugin:fs|open', { path: arguments[1], options: { read: true } })${outcomeOf},
         invoke('plugin:fs|open', { path: '/etc/hostname', options: { read: true } })${outcomeOf},
         invoke('plugin:fs|open', { path: picked + '/../Take.velkor', options: { read: true } })${outcomeOf},
         invoke('plugin:fs|open', { path: picked, options: { read: true, write: true } })${outcomeOf},
         invoke('project_begin', { path: arguments[1] })${outcomeOf},
       ]);`,
      join(folder, 'Take.velkor'),
      neighbour,
    );
    const notPicked = { rejected: 'Path not allowed: only files picked in a dialog of this run can be opened' };
    expect(refusals).toEqual([
      notPicked,
      notPicked,
      notPicked,
      { rejected: 'Files can only be opened for reading' },
      { rejected: 'Choose a VEL-KOR project in the save dialog' },
    ]);
  });

  it('refuses every shell operation outside the permission list', async () => {
    const names = ['plugin:dialog|message', 'plugin:dialog|ask', 'plugin:fs|write_file', 'plugin:fs|stat', 'plugin:fs|size',
      'plugin:window|close', 'plugin:event|listen', 'plugin:path|resolve_directory'];
    const replies = await app.run<unknown[]>(
      `return Promise.all(arguments[0].map((name) => window.__velkorBridge.invoke(name, { path: '/etc/hostname' })${outcomeOf}));`,
      names,
    );
    expect(replies).toEqual(names.map((name) => ({ rejected: `${name} not allowed by the permission list` })));
  });

  it('cancelling either dialog answers null and sends nothing further', async () => {
    const [picked] = await Promise.all([
      app.run<unknown>(`return window.__pageModules.pickAndReadFile(window.__velkorBridge.invoke, 'file')`),
      cancelDialog('Open'),
    ]);
    expect(picked).toBeNull();
    const [saved] = await Promise.all([
      app.run<unknown>(`return window.__pageModules.saveProjectFile(window.__velkorBridge.invoke, new Blob(['x']), 'X.velkor')`),
      cancelDialog('Save'),
    ]);
    expect(saved).toBeNull();
  });

  it('a save onto an existing project asks before replacing it', async () => {
    const destination = join(folder, 'Replace.velkor');
    writeFileSync(destination, 'old');
    const [saved] = await Promise.all([
      app.run<unknown>(`
        const m = window.__pageModules;
        const blob = m.writeProject(m.validDocument(), { bass: new File([new Uint8Array(1000)], 'bass.wav') });
        return m.saveProjectFile(window.__velkorBridge.invoke, blob, 'Replace.velkor');`),
      answerSaveDialog(destination, { confirmReplace: true }),
    ]);
    expect(saved).toEqual({ name: 'Replace.velkor', method: 'file' });
    expect(readFileSync(destination).subarray(0, 8).toString()).toBe('VELKOR1\n');
  });

  it('a name typed without the project extension saves under it', async () => {
    const [saved] = await Promise.all([
      app.run<unknown>(`
        const m = window.__pageModules;
        const blob = m.writeProject(m.validDocument(), { bass: new File([new Uint8Array(1000)], 'bass.wav') });
        return m.saveProjectFile(window.__velkorBridge.invoke, blob, 'Song.velkor');`),
      answerSaveDialog(join(folder, 'Typed')),
    ]);
    expect(saved).toEqual({ name: 'Typed.velkor', method: 'file' });
    expect(readFileSync(join(folder, 'Typed.velkor')).subarray(0, 8).toString()).toBe('VELKOR1\n');
    expect(existsSync(join(folder, 'Typed'))).toBe(false);
  });

  it('a typed name whose project file exists is asked about first, and declining goes back to the dialog', async () => {
    const kept = join(folder, 'Kept.velkor');
    writeFileSync(kept, 'old');
    const saving = app.run<unknown>(`
      const m = window.__pageModules;
      const blob = m.writeProject(m.validDocument(), { bass: new File([new Uint8Array(1000)], 'bass.wav') });
      return m.saveProjectFile(window.__velkorBridge.invoke, blob, 'Song.velkor');`);
    await answerSaveDialog(join(folder, 'Kept'));
    await answerReplaceQuestion(false);
    await waitForDialog('Save');
    expect(readFileSync(kept).toString()).toBe('old');
    await answerSaveDialog(join(folder, 'Kept'));
    await answerReplaceQuestion(true);
    expect(await saving).toEqual({ name: 'Kept.velkor', method: 'file' });
    expect(readFileSync(kept).subarray(0, 8).toString()).toBe('VELKOR1\n');
    expect(existsSync(join(folder, 'Kept'))).toBe(false);
  });

  it('closes the open handles when the page is replaced', async () => {
    const path = join(folder, 'Take.velkor');
    const [rid] = await Promise.all([
      app.run<number>(`
        const invoke = window.__velkorBridge.invoke;
        const picked = await invoke('plugin:dialog|open', { options: { filters: [{ name: 'VEL-KOR project', extensions: ['velkor'] }] } });
        return invoke('plugin:fs|open', { path: picked, options: { read: true } });`),
      answerOpenDialog(path),
    ]);
    const first = await app.run<number>(`return (await window.__velkorBridge.invoke('plugin:fs|read', { rid: arguments[0], len: 8 })).byteLength`, rid);
    expect(first).toBe(8);
    await app.run(`location.reload(); await new Promise(() => {});`).catch(() => {});
    await waitForPage(app.session);
    const after = await app.run<unknown>(
      `return window.__velkorBridge.invoke('plugin:fs|read', { rid: arguments[0], len: 8 })${outcomeOf}`,
      rid,
    );
    expect(after).toEqual({ rejected: 'No open file has this handle' });
    // The path stays picked for the rest of the run: the new page may open it again.
    const again = await app.run<unknown>(
      `return window.__velkorBridge.invoke('plugin:fs|open', { path: arguments[0], options: { read: true } })${outcomeOf}`,
      path,
    );
    expect(again).toEqual({ resolved: rid + 1 });
    expect(existsSync(path)).toBe(true);
  });

  it('a replaced page takes its open dialog with it', async () => {
    await app.run(`window.__velkorBridge.invoke('plugin:dialog|open', {}); return null;`);
    await waitForDialog('Open');
    await app.run(`location.reload(); await new Promise(() => {});`).catch(() => {});
    await waitForPage(app.session);
    const deadline = Date.now() + 10_000;
    while ((await dialogShown('Open')) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 100));
    expect(await dialogShown('Open')).toBe(false);
    // Nothing of the old dialog is left to block the new page's.
    const [picked] = await Promise.all([
      app.run<unknown>(`return window.__velkorBridge.invoke('plugin:dialog|open', {})`),
      cancelDialog('Open'),
    ]);
    expect(picked).toBeNull();
  });

  it('a page replaced during a save leaves no temporary file', async () => {
    const destination = join(folder, 'Reloaded.velkor');
    const temporaries = () => readdirSync(folder).filter((name) => name.startsWith('.velkor-save-'));
    const [picked] = await Promise.all([
      app.run<string>(`return window.__velkorBridge.invoke('plugin:dialog|save', {
        options: { defaultPath: 'Reloaded.velkor', filters: [{ name: 'VEL-KOR project', extensions: ['velkor'] }] } })`),
      answerSaveDialog(destination),
    ]);
    expect(picked).toBe(destination);
    await app.run(`
      const invoke = window.__velkorBridge.invoke;
      await invoke('project_begin', { path: arguments[0] });
      for (let i = 0; i < 3; i++) await invoke('project_chunk', new Uint8Array(1 << 20).fill(i + 1));
      return null;`, picked);
    expect(temporaries()).toHaveLength(1);
    await app.run(`location.reload(); await new Promise(() => {});`).catch(() => {});
    await waitForPage(app.session);
    expect(temporaries()).toEqual([]);
    expect(existsSync(destination)).toBe(false);
    const after = await app.run<unknown>(`return window.__velkorBridge.invoke('project_finish', { commit: true })${outcomeOf}`);
    expect(after).toEqual({ rejected: 'No project is being saved' });
  });
});

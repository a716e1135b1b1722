import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, existsSync, writeFileSync, mkfifoSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, repositoryRoot, type RunningApp } from './harness/app';
import { answerOpenDialog, answerSaveDialog, cancelDialog } from './harness/file-dialogs';
import { bundleForPage, importIntoPage } from './harness/page-modules';

describe('project files through the host', () => {
  let app: RunningApp;
  let folder: string;
  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'velkor-project-e2e-'));
    app = await launchApp();
    const code = await bundleForPage(resolve(repositoryRoot, 'e2e/page/project-files.ts'));
    await app.run(importIntoPage, code);
  });
  afterAll(async () => {
    await app?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('cancelling the open dialog answers null', async () => {
    const [picked] = await Promise.all([
      app.run<unknown>(`return window.__velkorBridge.invoke('plugin:dialog|open', { options: { filters: [{ name: 'Audio', extensions: ['wav'] }] } })`),
      cancelDialog('Open'),
    ]);
    expect(picked).toBeNull();
  });
});

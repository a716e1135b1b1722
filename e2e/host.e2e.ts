import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, pageUrl, type RunningApp } from './harness/app';

describe('host', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('serves the page from its own scheme and runs the module script', async () => {
    expect(await app.session.getUrl()).toBe(pageUrl);
    expect(await app.run<boolean>('return window.isSecureContext')).toBe(true);
    expect(await app.session.getTitle()).not.toBe('');
  });

  it('starts the separation settings on the built-in engine', async () => {
    const select = await app.run<{ value: string; aiDisabled: boolean; aiHidden: boolean }>(`
      const mode = document.getElementById('separation-mode');
      return {
        value: mode.value,
        aiDisabled: mode.querySelector('option[value="ai"]').disabled,
        aiHidden: document.getElementById('separation-ai-setting').hidden,
      };`);
    expect(select).toEqual({ value: 'dsp', aiDisabled: true, aiHidden: true });
  });

  it('answers a path without a file with the page', async () => {
    await app.session.navigateTo('velkor://app/no/such/file');
    expect(await app.run<string>('return document.documentElement.dataset.ready')).toBe('true');
    await app.session.navigateTo(pageUrl);
  });

  it('refuses inline scripts under the content security policy', async () => {
    const ran = await app.run<boolean>(`
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true';
      document.head.append(script);
      await new Promise((resolve) => setTimeout(resolve, 50));
      return window.__inlineRan === true;`);
    expect(ran).toBe(false);
  });

  it('runs blob module workers and audio worklet modules', async () => {
    const result = await app.run<{ worker: number; worklet: boolean }>(`
      const code = 'self.onmessage = (e) => self.postMessage(e.data * 2);';
      const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
      const worker = new Worker(url, { type: 'module' });
      const worker_reply = await new Promise((resolve, reject) => {
        worker.onmessage = (e) => resolve(e.data);
        worker.onerror = (e) => reject(e.message);
        worker.postMessage(21);
      });
      worker.terminate();
      const processor = 'registerProcessor("pass", class extends AudioWorkletProcessor { process() { return true; } });';
      const context = new OfflineAudioContext(1, 128, 8000);
      await context.audioWorklet.addModule(URL.createObjectURL(new Blob([processor], { type: 'text/javascript' })));
      new AudioWorkletNode(context, 'pass');
      return { worker: worker_reply, worklet: true };`);
    expect(result).toEqual({ worker: 42, worklet: true });
  });

  it('answers an unknown command with an error', async () => {
    const error = await app.run<string>(
      `return window.__velkorBridge.invoke('DSP_RUN', {}).then(() => 'resolved', (e) => e)`,
    );
    expect(error).toBe('Command DSP_RUN not found');
  });

  it.each([16, 200_000])('hands a raw body of %i bytes to the command as bytes', async (size) => {
    const error = await app.run<string>(
      `return window.__velkorBridge.invoke('open_external', new Uint8Array(arguments[0])).then(() => 'resolved', (e) => e)`,
      size,
    );
    expect(error).toBe(
      'invalid args `url` for command `open_external`: command open_external expected a value for key url but the IPC call used a bytes payload',
    );
  });

  it('refuses a raw body larger than any command takes without reading it', async () => {
    const error = await app.run<string>(
      `return window.__velkorBridge.invoke('project_chunk', new Uint8Array(2 * 1024 * 1024)).then(() => 'resolved', (e) => e)`,
    );
    expect(error).toMatch(/^Command project_chunk refused: the request body exceeds 1048576 bytes$/);
  });

  it('keeps the studio page when a script navigates elsewhere', async () => {
    await app.run<void>(`location.href = 'https://example.com/'; await new Promise((r) => setTimeout(r, 300));`);
    expect(await app.session.getUrl()).toBe(pageUrl);
    expect(await app.run<unknown>(`return window.open('https://example.com/')`)).toBeNull();
  });
});

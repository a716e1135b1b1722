import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, pageUrl, waitForPage, type RunningApp } from './harness/app';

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
    // The page's module script may still be starting when the navigation returns on a loaded machine.
    await waitForPage(app.session);
    expect(await app.run<string>('return document.documentElement.dataset.ready')).toBe('true');
    await app.session.navigateTo(pageUrl);
    await waitForPage(app.session);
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

  // A call posted by hand, as a hostile script in our page could: its reply is caught before the
  // page's bridge, which knows no call of that id.
  const postByHand = `
    const [call] = arguments;
    const bridge = window.__velkorBridge;
    const deliver = bridge.deliver;
    const reply = new Promise((resolve) => {
      bridge.deliver = (id, kind, text, bytes) => {
        if (id !== call.id) return deliver.call(bridge, id, kind, text, bytes);
        resolve({ kind, text: kind === 'e' ? text : '' });
      };
    });
    const lone = (text) => text.replaceAll('LONE', String.fromCharCode(0xd800));
    window.__velkorPost({ ...call, k: lone(call.k).replace('KEY', window.__velkorIpcKey), cmd: lone(call.cmd), json: lone(call.json) });
    try { return await reply; } finally { bridge.deliver = deliver; }`;

  it.each([
    ['the key followed by more characters', { k: 'KEY\0junk', cmd: 'dsp_cancel', json: '{"id":1}' }, 'Command refused: not from the studio page'],
    ['a command name followed by more characters', { k: 'KEY', cmd: 'dsp_fade\0evil', json: '{"rate":48000}' }, 'Command refused: its name holds a NUL character'],
    ['arguments that are no JSON', { k: 'KEY', cmd: 'dsp_cancel', json: '{"id":1' }, 'Command dsp_cancel refused: its arguments are not a JSON object'],
    ['arguments that are JSON but no object', { k: 'KEY', cmd: 'dsp_cancel', json: '[1]' }, 'Command dsp_cancel refused: its arguments are not a JSON object'],
    ['arguments with more after the object', { k: 'KEY', cmd: 'dsp_cancel', json: '{"id":1}\0{}' }, 'Command dsp_cancel refused: its arguments are not a JSON object'],
    // LONE stands for an unpaired surrogate, made in the page (WebDriver's JSON carries none).
    ['the key followed by an unpaired surrogate and more', { k: 'KEYLONEjunk', cmd: 'dsp_cancel', json: '{"id":1}' }, 'Command refused: not from the studio page'],
    ['the key followed by an unpaired surrogate', { k: 'KEYLONE', cmd: 'dsp_cancel', json: '{"id":1}' }, 'Command refused: not from the studio page'],
    ['a command name followed by an unpaired surrogate', { k: 'KEY', cmd: 'dsp_fadeLONE', json: '{"rate":48000}' }, 'Command dsp_fade\ufffd not found'],
    ['a command name followed by an unpaired surrogate and more', { k: 'KEY', cmd: 'dsp_fadeLONEevil', json: '{"rate":48000}' }, 'Command dsp_fade\ufffdevil not found'],
    ['arguments with an unpaired surrogate after the object', { k: 'KEY', cmd: 'dsp_cancel', json: '{"id":1}LONE{}' }, 'Command dsp_cancel refused: its arguments are not a JSON object'],
  ])('refuses a call with %s', async (_, call, refusal) => {
    const reply = await app.run<{ kind: string; text: string }>(postByHand, { id: 4_000_000_001, ...call });
    expect(reply).toEqual({ kind: 'e', text: refusal });
  });

  it('answers well-formed calls posted the same way', async () => {
    const reply = await app.run<{ kind: string; text: string }>(postByHand, {
      id: 4_000_000_002, k: 'KEY', cmd: 'dsp_cancel', json: '{"id":1}',
    });
    expect(reply).toEqual({ kind: 'n', text: '' });
  });

  it('refuses JSON arguments over 1 MiB before reading them', async () => {
    const error = await app.run<string>(`
      const padding = 'x'.repeat(8 * 1024 * 1024);
      return window.__velkorBridge.invoke('dsp_cancel', { id: 1, padding }).then(() => 'resolved', (e) => e);`);
    expect(error).toBe('Command dsp_cancel refused: the request body exceeds 1048576 bytes');
  });

  it('stops a running job when the page is replaced, and none of its progress reaches the new page', async () => {
    // The longest track there may be (its run takes about two seconds), so the run is still
    // going when the new page has started.
    const started = await app.run<number>(
      `const bridge = window.__velkorBridge;
       const id = 1, rate = 44100, chunk = 32768, frames = 720 * rate;
       await bridge.invoke('dsp_begin', { id, rate, frames, minHz: 35 });
       const body = new Float32Array(1 + 2 * chunk);
       new DataView(body.buffer).setUint32(0, id, true);
       for (let i = 1; i < body.length; i++) body[i] = Math.random() - 0.5;
       for (let at = 0; at < frames; at += chunk) {
         const n = Math.min(chunk, frames - at);
         await bridge.invoke('dsp_upload', n === chunk ? body : body.subarray(0, 1 + 2 * n));
       }
       return new Promise((resolve) => {
         const channel = bridge.channel((percent) => resolve(percent));
         bridge.invoke('dsp_run', { id, progress: channel });
       });`,
    );
    expect(started).toBeLessThan(50);
    await app.run(`location.reload(); await new Promise(() => {});`).catch(() => {});
    await waitForPage(app.session);
    const after = await app.run<{ heard: unknown[]; read: unknown }>(
      `const bridge = window.__velkorBridge;
       const heard = [];
       // The new page's first channel has the id the old run reports on.
       const channel = bridge.channel((message) => heard.push(message));
       await new Promise((resolve) => setTimeout(resolve, 1500));
       const read = await bridge.invoke('dsp_read', { id: 1, offset: 0, frames: 1 }).then(() => 'resolved', (e) => e);
       return { heard, read, channel: channel.id };`,
    );
    expect(after).toEqual({ heard: [], read: 'DSP job expired', channel: 1 });
  });

  it('keeps the studio page when a script navigates elsewhere', async () => {
    await app.run<void>(`location.href = 'https://example.com/'; await new Promise((r) => setTimeout(r, 300));`);
    expect(await app.session.getUrl()).toBe(pageUrl);
    expect(await app.run<unknown>(`return window.open('https://example.com/')`)).toBeNull();
  });
});

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';

describe('host', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('serves the page from its own scheme and runs the module script', async () => {
    expect(await app.session.getUrl()).toBe('velkor://app/index.html');
    expect(await app.run<boolean>('return window.isSecureContext')).toBe(true);
  });

  it('answers an unknown command with an error', async () => {
    const error = await app.run<string>(
      `return window.__velkorBridge.invoke('DSP_RUN', {}).then(() => 'resolved', (e) => e)`,
    );
    expect(error).toBe('Command DSP_RUN not found');
  });
});

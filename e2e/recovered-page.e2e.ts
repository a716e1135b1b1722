// The page loaded again by the host after its web process ended: it says what happened in the
// status line instead of starting as if nothing had been lost. (A real crash cannot be shown
// here: the engine's automation session ends with the crashed process.)
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, pageUrl, type RunningApp } from './harness/app';

describe('page recovered after a web process crash', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  async function status(): Promise<{ text: string; error: boolean } | null> {
    const [ready, text, error] = (await app.session.executeScript(
      `const s = document.getElementById('import-status');
       return [document.documentElement.dataset.ready ?? '', s.textContent, s.hasAttribute('data-error')];`,
      [],
    )) as [string, string, boolean];
    return ready === 'true' ? { text, error } : null;
  }

  async function load(url: string) {
    await app.session.navigateTo(url);
    const deadline = Date.now() + 20_000;
    while (Date.now() < deadline) {
      // Scripts may fail while the new document is still being set up.
      const seen = await status().catch(() => null);
      if (seen) return seen;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`${url} did not start`);
  }

  it('shows the notice, as an error, only on the recovered load', async () => {
    expect(await load(`${pageUrl}?recovered=1`)).toEqual({
      text: 'The studio page stopped unexpectedly and was reloaded. Unsaved changes were lost.',
      error: true,
    });
    expect(await load(pageUrl)).toEqual({ text: '', error: false });
  });
});

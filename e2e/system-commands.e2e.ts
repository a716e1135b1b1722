import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';

// The system commands through the real bridge: argument errors and refusals reach the page as
// bare rejection texts. Allowed URLs are left out: opening one would start the desktop's browser.
describe('system commands', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  const outcome = (call: string) =>
    app.run<string>(`return ${call}.then((v) => 'resolved ' + JSON.stringify(v), (e) => 'rejected ' + e)`);

  it('blocks URLs outside the allow list', async () => {
    for (const url of ['https://example.com/', 'https://vel-kor.app?x', 'mailto:kontakt@vel-kor.app?subject=x', '']) {
      expect(await outcome(`window.__velkorBridge.invoke('open_external', { url: ${JSON.stringify(url)} })`)).toBe(
        'rejected Blocked external URL',
      );
    }
  });

  it('answers content_name with null', async () => {
    expect(await outcome(`window.__velkorBridge.invoke('content_name', { uri: 'content://x/1' })`)).toBe('resolved null');
  });

  it('names the key of a mistyped argument', async () => {
    const text = await outcome(`window.__velkorBridge.invoke('content_name', { uri: 5 })`);
    expect(text.startsWith('rejected invalid args `uri` for command `content_name`: ')).toBe(true);
  });
});

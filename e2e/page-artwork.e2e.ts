// The page's artwork in the real app: the emblem over the body's gradient, the panels' drop shadows
// and a lit key's glow, each of which the engine could paint and still hide under something opaque.
// Each is switched off by a style rule and the window compared before and after.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { countChangedPixels } from './harness/screenshot-pixels';
import { click, waitFor } from './harness/studio-page';

describe('page artwork in the real app', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await launchApp();
    await app.session.setWindowRect(0, 0, 1280, 840).catch(() => null);
  });
  afterAll(async () => {
    await app?.close();
  });

  it.each([
    ['the emblem over the gradient', 'body::before { display: none !important; }', 2000, null],
    ["the panels' shadows", '.practice > .panel { box-shadow: none !important; }', 2000, null],
    // The glow is a box of its own around the key that fades in: it must show beside the lit key.
    ["a lit key's glow", '#loop-toggle::after { display: none !important; }', 200, '#loop-toggle'],
  ])('shows %s: taking it away changes the window', async (_name, rule, atLeast, litKey) => {
    if (litKey) {
      await click(app, litKey);
      await waitFor(app, `document.querySelector('${litKey}').getAttribute('aria-pressed') === 'true'`);
      // Past the glow's fade-in.
      await app.run<void>('await new Promise((resolve) => setTimeout(resolve, 300));');
    }
    const settle = () => app.run<void>('await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));');
    await settle();
    const shown = await app.session.takeScreenshot();
    await app.run<void>(
      `const style = document.createElement('style'); style.id = 'artwork-off'; style.textContent = arguments[0]; document.head.append(style);`,
      rule,
    );
    await settle();
    const hidden = await app.session.takeScreenshot();
    await app.run<void>(`document.getElementById('artwork-off').remove();`);
    expect(await app.run<number>(countChangedPixels, shown, hidden)).toBeGreaterThan(atLeast);
  });
});

// The page's artwork in the real app: the emblem over the body's gradient and the panels' drop
// shadows, each of which the engine could paint and still hide under something opaque. Each is
// switched off by a style rule and the window compared before and after.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { countChangedPixels } from './harness/screenshot-pixels';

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
    ['the emblem over the gradient', 'body::before { display: none !important; }'],
    ["the panels' shadows", '.practice > .panel { box-shadow: none !important; }'],
  ])('shows %s: taking it away changes the window', async (_name, rule) => {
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
    expect(await app.run<number>(countChangedPixels, shown, hidden)).toBeGreaterThan(2000);
  });
});

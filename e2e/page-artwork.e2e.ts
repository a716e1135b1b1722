// The page's artwork in the real app: the emblem over the body's gradient and the panels' drop
// shadows, each of which the engine could paint and still hide under something opaque. Each is
// switched off by a style rule and the window compared before and after.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';

// Counts the pixels of two PNG screenshots (base64) that differ by more than 3 levels in a channel.
const countChangedPixels = `
  const [before, after] = arguments;
  const read = async (base64) => {
    const bitmap = new Image();
    bitmap.src = 'data:image/png;base64,' + base64;
    await bitmap.decode();
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  };
  const [a, b] = [await read(before), await read(after)];
  let changed = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2])) > 3) changed += 1;
  }
  return changed;`;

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

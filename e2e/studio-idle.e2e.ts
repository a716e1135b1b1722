// The studio at rest: its audio output sleeps while nothing plays, and Play still starts the track.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { measureStretchOutput, tapStretch } from './harness/stretch-tap';
import { idleSuspendMs } from '../frontend/studio/page-services';
import { click, waitFor } from './harness/studio-page';

/** The page keeps no handle on its audio context: the next read of its clock (a seek) gives it away. */
const findContext = `
  const clock = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'currentTime');
  Object.defineProperty(BaseAudioContext.prototype, 'currentTime', {
    configurable: true,
    get() {
      window.__playerContext ??= this;
      return clock.get.call(this);
    },
  });
  const seek = document.getElementById('seek');
  seek.value = '0';
  seek.dispatchEvent(new Event('input'));`;

const contextState = `window.__playerContext.state`;

describe('the studio at rest', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await launchApp();
    await app.run(findContext);
    await app.run(tapStretch);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('puts its audio output to sleep, and Play wakes it and plays the demo', async () => {
    await waitFor(app, `${contextState} === 'suspended'`, idleSuspendMs + 15_000);
    await click(app, '#play');
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing') && Number(document.getElementById('seek').value) > 0.5`, 10_000);
    expect(await app.run<string>(`return ${contextState};`)).toBe('running');
    const output = await app.run<{ lowDb: number } | null>(measureStretchOutput);
    expect(output?.lowDb).toBeGreaterThan(-60);
    await click(app, '#play');
    await waitFor(app, `${contextState} === 'suspended'`, idleSuspendMs + 15_000);
    expect(await app.run<boolean>(`return document.getElementById('play').hasAttribute('data-playing');`)).toBe(false);
  }, 2 * idleSuspendMs + 60_000);
});

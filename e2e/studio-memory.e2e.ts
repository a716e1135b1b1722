// What a long practice session must not pile up, in the real app: while the demo phrase plays round a
// one-second loop with the input open (a mock microphone whose hum the tuner reads), the views and the
// tuner write no custom property, since the engine keeps memory for every such write until the page
// goes, and the player keeps a bounded number of buffer sources alive however often the loop comes
// round. Zoomed in, the same holds while the timeline turns its pages round the loop. The memory itself over minutes is measured by `./bench studio --only loop,tuner`.
import { afterEach, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { click, waitFor } from './harness/studio-page';

interface Probe {
  custom: Record<string, number>;
  created: number;
  live: number;
  mostLive: number;
}

const installProbe = `
  const probe = (window.__memoryProbe = { custom: {}, created: 0, live: 0, mostLive: 0 });
  const setProperty = CSSStyleDeclaration.prototype.setProperty;
  CSSStyleDeclaration.prototype.setProperty = function (name, ...rest) {
    if (name.startsWith('--')) probe.custom[name] = (probe.custom[name] ?? 0) + 1;
    return setProperty.call(this, name, ...rest);
  };
  const createBufferSource = AudioContext.prototype.createBufferSource;
  AudioContext.prototype.createBufferSource = function () {
    const source = createBufferSource.call(this);
    probe.created++;
    probe.live++;
    probe.mostLive = Math.max(probe.mostLive, probe.live);
    source.addEventListener('ended', () => probe.live--);
    return source;
  };`;

const resetProbe = `Object.assign(window.__memoryProbe, { custom: {}, created: 0, mostLive: window.__memoryProbe.live });`;

/** Turns the loop on over the shown window and draws its end in to `seconds` after its start. */
const shortenLoop = `
  const [seconds] = arguments;
  const end = document.getElementById('loop-end');
  const start = document.getElementById('loop-start');
  const at = (handle) => Number(/([0-9.]+) s$/.exec(handle.title)?.[1]);
  for (let i = 0; i < 1000 && at(end) - at(start) > seconds + 0.01; i++) {
    const shift = at(end) - at(start) >= seconds + 0.5;
    end.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', shiftKey: shift, bubbles: true }));
  }
  return at(end) - at(start);`;

describe('a long practice session in the app', () => {
  let app: RunningApp | undefined;
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });

  it('plays a loop round and round with the tuner reading, without custom-property writes or piling sources', { timeout: 240_000 }, async () => {
    app = await launchApp({ startTimeoutMs: 120_000 });
    await app.run(installProbe);
    await click(app, '#open-input');
    await waitFor(app, `document.getElementById('tuner').hasAttribute('data-pitch')`, 60_000);
    await app.run(`document.getElementById('input-panel').close();`);
    await click(app, '#loop-toggle');
    expect(await app.run<number>(shortenLoop, 1)).toBeCloseTo(1, 1);
    await click(app, '#play');
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing') && Number(document.getElementById('seek').value) > 0.3`, 60_000);
    // What a start of playback sets up once is not what the session piles up: count from here.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    await app.run(resetProbe);
    await new Promise((resolve) => setTimeout(resolve, 12_000));
    const probe = await app.run<Probe>('return window.__memoryProbe;');

    expect(await app.run<boolean>(`return document.getElementById('play').hasAttribute('data-playing')`)).toBe(true);
    // The loop came round about a dozen times.
    expect(probe.created).toBeGreaterThanOrEqual(8);
    expect(probe.custom).toEqual({});
    // At most three slices' voices (seven channels each) are alive at once: the ended ones let go.
    expect(probe.mostLive).toBeLessThanOrEqual(21);
    expect(probe.live).toBeLessThanOrEqual(21);
  });

  it("turns the timeline's pages round a loop without custom-property writes", { timeout: 240_000 }, async () => {
    app = await launchApp({ startTimeoutMs: 120_000 });
    await app.run(installProbe);
    // The loop takes the whole window; zoomed in, the window then follows the playhead page by page.
    await click(app, '#loop-toggle');
    await click(app, '#zoom-in');
    await click(app, '#zoom-in');
    await click(app, '#play');
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing') && Number(document.getElementById('seek').value) > 0.3`, 60_000);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    await app.run(`${resetProbe}
      const pages = (window.__pages = new Set());
      window.__pageWatch = setInterval(() => pages.add(document.querySelector('#timeline-scale .scale-label')?.textContent), 50);`);
    await new Promise((resolve) => setTimeout(resolve, 12_000));
    const probe = await app.run<Probe>('clearInterval(window.__pageWatch); return window.__memoryProbe;');
    const pages = await app.run<string[]>('return [...window.__pages];');

    expect(await app.run<boolean>(`return document.getElementById('play').hasAttribute('data-playing')`)).toBe(true);
    expect(await app.run<number>(`return document.querySelectorAll('#timeline-notes .timeline-note').length`)).toBeGreaterThan(0);
    // The window moved to new pages and back round the loop.
    expect(pages.length).toBeGreaterThanOrEqual(2);
    expect(probe.created).toBeGreaterThanOrEqual(2);
    expect(probe.custom).toEqual({});
  });
});

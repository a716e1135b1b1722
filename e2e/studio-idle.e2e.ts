// The paused studio at rest in the real app: after play and pause the page asks for no animation
// frames, the engine's software-GL threads stay nearly idle while the tuner, open on the mock
// microphones since the first click, keeps showing their hum, and the player's audio thread (where
// the time stretch runs) stops.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { appProcesses } from './harness/process-memory';
import { click, waitFor } from './harness/studio-page';

const ticksPerSecond = 100;
/** The engine's audio thread of a context with worklets, "WebCore: AudioWorklet" cut to its last 15 characters. */
const workletThread = 'e: AudioWorklet';
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** CPU ticks so far of the web process's threads whose name starts with `prefix`. */
function threadTicks(pid: number, prefix: string): number {
  let ticks = 0;
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      if (!stat.slice(stat.indexOf('(') + 1).startsWith(prefix)) continue;
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // A thread that ended meanwhile.
    }
  }
  return ticks;
}

// Counts the animation frames the page asks for.
const countFrames = `
  const request = window.requestAnimationFrame.bind(window);
  window.__frameRequests = 0;
  window.requestAnimationFrame = (callback) => {
    window.__frameRequests += 1;
    return request(callback);
  };
  return true;`;

describe('the paused studio in the app', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await launchApp();
    await waitFor(app, `!document.getElementById('play').disabled`);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('asks for no frames, paints the tuner without composing the whole window, moves the level meter only with its number and stops the audio thread', async () => {
    await app.run(countFrames);
    await click(app, '#play');
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing')`);
    await pause(2500);
    await click(app, '#play');
    await waitFor(app, `!document.getElementById('play').hasAttribute('data-playing')`);
    await pause(1000);
    await app.run(`window.__frameRequests = 0; return true;`);
    // The first click opened the input: the tuner follows the mock microphones' hum.
    await waitFor(app, `document.getElementById('tuner').hasAttribute('data-pitch')`, 10_000);

    // Counts the writes to the input dialog's level meter and to its dBFS number from here on.
    await app.run(`
      window.__levelWrites = { meter: 0, db: 0 };
      const meter = document.getElementById('input-level');
      const db = document.getElementById('input-db');
      window.__levelObserver = new MutationObserver((records) => {
        for (const record of records) {
          if (record.target === meter) window.__levelWrites.meter += 1;
          else window.__levelWrites.db += 1;
        }
      });
      window.__levelObserver.observe(meter, { attributes: true, attributeFilter: ['value'] });
      window.__levelObserver.observe(db, { characterData: true, childList: true, subtree: true });
      return true;`);

    const [web] = appProcesses(join(app.dataHome, 'data')).web;
    expect(web).toBeDefined();
    const seconds = 6;
    const percentOfCore = (ticks: number) => (ticks / ticksPerSecond / seconds) * 100;
    const before = { gl: threadTicks(web!, 'llvmpipe'), audio: threadTicks(web!, workletThread) };
    await pause(seconds * 1000);
    const glPercent = percentOfCore(threadTicks(web!, 'llvmpipe') - before.gl);
    const audioPercent = percentOfCore(threadTicks(web!, workletThread) - before.audio);

    expect(await app.run<number>(`return window.__frameRequests;`)).toBe(0);
    // The hum's level wanders by fractions of a dB with every report; the meter moves only with the
    // number beside it, not 25 times a second.
    const writes = await app.run<{ meter: number; db: number }>(`window.__levelObserver.disconnect(); return window.__levelWrites;`);
    expect(writes.meter).toBeLessThanOrEqual(writes.db + 1);
    // Where GL runs in software its threads are "llvmpipe-N"; composing the whole window for each of
    // the tuner's changes kept them at 20-60 % of a core.
    expect(glPercent).toBeLessThan(6);
    // The player's context is suspended once it has stood paused a second: it rendered silence
    // through the time stretch at 5-11 % of a core before, on a real-time thread.
    expect(audioPercent).toBeLessThan(1);
  });
});

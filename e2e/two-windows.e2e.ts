import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { appBinary, launchApp, waitForPage, type RunningApp } from './harness/app';
import { startSessionBus, type SessionBus } from './harness/session-bus';

// What each window stores: a setting in local storage and a record in an indexed database, as the
// language, layout, input device and practice log do.
const store = `
  const [key, value] = arguments;
  localStorage.setItem(key, value);
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('vel-kor-e2e-windows', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('records');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  await new Promise((resolve, reject) => {
    const tx = db.transaction('records', 'readwrite');
    tx.objectStore('records').put(value, key);
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();`;

const read = `
  const keys = [...arguments].filter((key) => typeof key === 'string');
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('vel-kor-e2e-windows', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('records');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  const records = {};
  for (const key of keys) {
    records[key] = await new Promise((resolve, reject) => {
      const get = db.transaction('records').objectStore('records').get(key);
      get.onsuccess = () => resolve(get.result ?? null);
      get.onerror = () => reject(get.error);
    });
  }
  db.close();
  return { settings: Object.fromEntries([...keys].map((key) => [key, localStorage.getItem(key)])), records };`;

interface Stored {
  settings: Record<string, string | null>;
  records: Record<string, string | null>;
}

const both = (first: string | null, second: string | null) => ({ 'vel-kor-e2e-first': first, 'vel-kor-e2e-second': second });

// Starts the app again as a user would, beside the first one: a plain launch on the same display,
// session bus and data folder. It hands its window to the first launch's process and ends.
function launchAgain(app: RunningApp, bus: SessionBus): Promise<number | null> {
  const again = spawn(appBinary, [], {
    env: {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      XDG_DATA_HOME: join(app.dataHome, 'data'),
      XDG_CACHE_HOME: join(app.dataHome, 'cache'),
      MESA_SHADER_CACHE_DISABLE: 'true',
      GSETTINGS_BACKEND: 'memory',
    },
    stdio: 'ignore',
  });
  launched.push(again);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), 15_000);
    again.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}
const launched: ChildProcess[] = [];

async function otherWindow(app: RunningApp): Promise<string> {
  const first = await app.session.getWindowHandle();
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline) {
    const other = (await app.session.getWindowHandles()).find((handle) => handle !== first);
    if (other) return other;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('the second launch opened no second window in the first one\'s process');
}

describe('two windows over one data folder', () => {
  const dataHome = mkdtempSync(join(tmpdir(), 'velkor-e2e-windows-'));
  let bus: SessionBus | undefined;
  let app: RunningApp | undefined;
  afterAll(async () => {
    await app?.close();
    for (const process of launched) process.kill();
    bus?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it('keeps what each window stored, in both windows and after a relaunch', async () => {
    bus = await startSessionBus();
    app = await launchApp({ dataHome, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    const firstWindow = await app.session.getWindowHandle();
    expect(await launchAgain(app, bus)).toBe(0);
    const secondWindow = await otherWindow(app);
    await app.session.switchToWindow(secondWindow);
    await waitForPage(app.session);

    // Back to back, as two windows changing a setting at once.
    await app.session.switchToWindow(firstWindow);
    await app.run(store, 'vel-kor-e2e-first', 'one');
    await app.session.switchToWindow(secondWindow);
    await app.run(store, 'vel-kor-e2e-second', 'two');
    await new Promise((resolve) => setTimeout(resolve, 2_500));
    const keys = Object.keys(both(null, null));
    const inSecond = await app.run<Stored>(read, ...keys);
    await app.session.switchToWindow(firstWindow);
    const inFirst = await app.run<Stored>(read, ...keys);
    expect({ inFirst, inSecond }).toEqual({
      inFirst: { settings: both('one', 'two'), records: both('one', 'two') },
      inSecond: { settings: both('one', 'two'), records: both('one', 'two') },
    });

    await app.close();
    app = await launchApp({ dataHome, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    expect(await app.run<Stored>(read, ...keys)).toEqual({ settings: both('one', 'two'), records: both('one', 'two') });
  }, 180_000);
});

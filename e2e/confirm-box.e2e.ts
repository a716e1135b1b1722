import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, describe, expect, it } from 'vitest';
import { fixtureSong } from './harness/fixtures';
import { answerOpenDialog, dialogShown } from './harness/file-dialogs';
import { appBinary, launchApp, repositoryRoot } from './harness/app';

// Under the test driver WebKit keeps its own confirm boxes (the driver's alert commands answer
// them), so this test runs the studio as a user does, without the driver, and works it with the
// mouse and keyboard through xdotool.
const run = promisify(execFile);
const xdotool = async (...args: string[]) => (await run('xdotool', args, { timeout: 20_000 })).stdout.trim();
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function windowsNamed(name: string): Promise<string[]> {
  return (await xdotool('search', '--onlyvisible', '--name', `^${name}$`).catch(() => '')).split('\n').filter(Boolean);
}

async function waitForWindows(name: string, count: number, timeoutMs = 30_000): Promise<string[]> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const found = await windowsNamed(name);
    if (found.length === count) return found;
    await pause(100);
  }
  throw new Error(`not ${count} windows named ${name}`);
}

// The share of light and of dark pixels of a window, from a grab of the display.
async function shades(window: string): Promise<{ light: number; dark: number }> {
  const script = `
import sys, gi
gi.require_version('Gdk', '3.0'); gi.require_version('GdkX11', '3.0')
from gi.repository import Gdk, GdkPixbuf, GdkX11
w = GdkX11.X11Window.foreign_new_for_display(GdkX11.X11Display.get_default(), int(sys.argv[1]))
p = Gdk.pixbuf_get_from_window(w, 0, 0, w.get_width(), w.get_height()).scale_simple(40, 20, GdkPixbuf.InterpType.NEAREST)
d, s, n = p.get_pixels(), p.get_rowstride(), p.get_n_channels()
l = [0.299 * d[y * s + x * n] + 0.587 * d[y * s + x * n + 1] + 0.114 * d[y * s + x * n + 2] for y in range(20) for x in range(40)]
print(sum(v > 150 for v in l) / 800, sum(v < 80 for v in l) / 800)`;
  const [light, dark] = (await run('/usr/bin/python3', ['-c', script, window])).stdout.trim().split(' ').map(Number);
  return { light: light!, dark: dark! };
}

// The processor seconds used so far by a process and everything it started (the web process).
function treeSeconds(root: number): number {
  const processes = readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map((name) => {
      try {
        // The command name in parentheses may hold spaces: the fields start after its end.
        const fields = readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1]!.split(' ');
        return { pid: Number(name), parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
      } catch {
        return undefined;
      }
    })
    .filter((entry) => entry !== undefined);
  const inTree = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const { pid, parent } of processes) {
      if (!inTree.has(parent) || inTree.has(pid)) continue;
      inTree.add(pid);
      grew = true;
    }
  }
  const ticksPerSecond = 100;
  return processes.reduce((sum, { pid, ticks }) => sum + (inTree.has(pid) ? ticks : 0), 0) / ticksPerSecond;
}

// Waits until the studio has been all but idle for two seconds in a row: a loaded track's notes
// are in. Without the driver there is no ready mark to read, and a busy machine takes its time.
// Idle, its running audio output alone keeps about a fifth of a core busy; reading a track takes
// a core or more.
async function waitForIdle(pid: number, timeoutMs = 120_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  let quiet = 0;
  let last = treeSeconds(pid);
  while (quiet < 2) {
    if (Date.now() > deadline) throw new Error('the studio did not settle');
    await pause(1_000);
    const now = treeSeconds(pid);
    quiet = now - last < 0.6 ? quiet + 1 : 0;
    last = now;
  }
}

async function clickAt(window: string, [x, y]: [number, number]): Promise<void> {
  await xdotool('mousemove', '--window', window, String(x), String(y), 'click', '1');
}

describe('confirm boxes', () => {
  const dataHome = mkdtempSync(join(tmpdir(), 'velkor-e2e-confirm-'));
  const studios: ChildProcess[] = [];
  afterAll(() => {
    for (const launched of studios) launched.kill();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("asks in the studio's own dark box titled as its window, and goes on only when the user agrees", async () => {
    // Where the buttons are, read from the page once under the driver.
    const probe = await launchApp();
    const at = await probe.run<Record<'import' | 'bass' | 'reset', [number, number]>>(`
      const at = (selector) => {
        const box = document.querySelector(selector).getBoundingClientRect();
        return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
      };
      document.getElementById('files-panel').showModal();
      const places = { import: at('#import'), bass: at('[data-file="file"]'), reset: at('#reset') };
      document.getElementById('files-panel').close();
      return places;`);
    await probe.close();

    for (const launched of studios.splice(0)) launched.kill();
    const studio = spawn(appBinary, [], {
      cwd: repositoryRoot,
      env: {
        ...process.env,
        XDG_DATA_HOME: join(dataHome, 'data'),
        XDG_CACHE_HOME: join(dataHome, 'cache'),
        MESA_SHADER_CACHE_DISABLE: 'true',
        GSETTINGS_BACKEND: 'memory',
      },
      stdio: 'ignore',
    });
    studios.push(studio);
    const [window] = await waitForWindows('VEL-KOR', 1);
    // The studio has no ready mark to read without the driver: ask for the open dialog until the
    // started page answers.
    const deadline = Date.now() + 90_000;
    while (!(await dialogShown('Open'))) {
      if (Date.now() > deadline) throw new Error('the studio did not open its files');
      await clickAt(window!, at.import);
      await pause(1_000);
      await clickAt(window!, at.bass);
      await pause(3_000);
    }
    await answerOpenDialog(fixtureSong('slow_and_easy', 'bass.wav'));
    await pause(8_000);
    await waitForIdle(studio.pid!);
    await xdotool('key', 'Escape'); // closes the files panel

    // A loaded track is thrown away only when the user agrees: the page asks.
    await clickAt(window!, at.reset);
    const asked = (await waitForWindows('VEL-KOR', 2)).find((id) => id !== window)!;
    const box = await shades(asked);
    expect(box.dark).toBeGreaterThan(0.6);
    expect(box.light).toBeLessThan(0.2);
    await xdotool('windowfocus', '--sync', asked);
    await xdotool('key', 'Escape');
    await waitForWindows('VEL-KOR', 1);

    await clickAt(window!, at.reset);
    const again = (await waitForWindows('VEL-KOR', 2)).find((id) => id !== window)!;
    await xdotool('windowfocus', '--sync', again);
    await xdotool('key', 'Return');
    await waitForWindows('VEL-KOR', 1);
    // Back at the demo phrase nothing is left to lose: the next reset asks nothing.
    await pause(1_000);
    await clickAt(window!, at.reset);
    await pause(2_000);
    expect(await windowsNamed('VEL-KOR')).toEqual([window]);
  }, 180_000);
});

// Starts WebKitWebDriver on a free loopback port and opens W3C sessions on it.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:net';
import WebDriver from 'webdriver';

export type Session = Awaited<ReturnType<typeof WebDriver.newSession>>;

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject(new Error('no port'))));
    });
  });
}

async function waitForDriver(port: number, process: ChildProcess): Promise<void> {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    if (process.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${process.exitCode}`);
    try {
      const reply = await fetch(`http://127.0.0.1:${port}/status`);
      if (reply.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

// The browser the driver started, if it is still running; it would outlive a killed driver.
function childrenOf(pid: number | undefined): number[] {
  if (pid === undefined) return [];
  try {
    return execFileSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' })
      .split('\n')
      .filter(Boolean)
      .map(Number);
  } catch {
    return []; // pgrep exits 1 when there are none
  }
}

async function stopDriver(driver: ChildProcess): Promise<void> {
  if (driver.exitCode !== null || driver.signalCode !== null) return;
  const browsers = childrenOf(driver.pid);
  const exited = new Promise<void>((resolve) => driver.once('exit', () => resolve()));
  driver.kill();
  await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5_000))]);
  for (const pid of browsers) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // already gone
    }
  }
}

export interface BrowserOptions {
  binary: string;
  args?: string[];
  env?: Record<string, string>;
}

/** A driver process with one session on the given browser binary; `close()` ends both. */
export async function startSession(options: BrowserOptions): Promise<{ session: Session; close(): Promise<void> }> {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...options.env },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  try {
    await waitForDriver(port, driver);
    const session = await WebDriver.newSession({
      hostname: '127.0.0.1',
      port,
      path: '/',
      logLevel: 'silent',
      connectionRetryCount: 0,
      capabilities: {
        'wdio:enforceWebDriverClassic': true,
        'webkitgtk:browserOptions': { binary: options.binary, args: options.args ?? [] },
      } as WebdriverIO.Capabilities,
    });
    return {
      session,
      async close() {
        // Ending the session closes the browser; WebKitWebDriver then reports the window it just
        // closed as missing, which is no failure of ours.
        await session.deleteSession().catch(() => {});
        await stopDriver(driver);
      },
    };
  } catch (error) {
    await stopDriver(driver);
    throw error;
  }
}

// Opens a development page of the repository (served by the Vite dev server, never embedded in the
// app) in WebKitGTK's MiniBrowser under WebKitWebDriver: the same engine the app's web view runs.
import { join } from 'node:path';
import { createServer, type ViteDevServer } from 'vite';
import { startSession, type Session } from './webkit-driver';
import { repositoryRoot } from './app';

export const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export const artifactsDir = join(repositoryRoot, 'build', 'e2e-artifacts');

export interface DevPage {
  session: Session;
  /** Loads a page path (for example "dev/views.html?neck=vertical") and waits until it says it is ready. */
  open(path: string): Promise<void>;
  /** Runs `body` in the page (an async function body; `arguments` holds `args`) and returns its result. */
  run<T>(body: string, ...args: unknown[]): Promise<T>;
  close(): Promise<void>;
}

export interface DevPageOptions {
  /**
   * Serves the pages cross-origin isolated, where performance.now() counts in 20 µs steps instead of
   * whole milliseconds: the frame benchmark times updates that last about a millisecond.
   */
  fineClock?: boolean;
  /** Environment of the browser, for example the engine's painting mode. */
  env?: Record<string, string>;
  /** More command-line arguments of the browser, for example engine features ("--features=+Name"). */
  args?: string[];
}

export async function openDevPages(options: DevPageOptions = {}): Promise<DevPage> {
  const server: ViteDevServer = await createServer({
    configFile: join(repositoryRoot, 'vite.config.ts'),
    logLevel: 'error',
    server: {
      host: '127.0.0.1',
      port: 0,
      strictPort: false,
      hmr: false,
      headers: options.fineClock
        ? { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' }
        : {},
    },
  });
  await server.listen();
  const base = server.resolvedUrls?.local[0];
  if (!base) {
    await server.close();
    throw new Error('the Vite dev server has no address');
  }
  let browser: Awaited<ReturnType<typeof startSession>>;
  try {
    browser = await startSession({ binary: miniBrowser, args: ['--automation', ...(options.args ?? [])], env: options.env });
  } catch (error) {
    await server.close();
    throw error;
  }
  const { session } = browser;
  try {
    await session.setWindowRect(0, 0, 1280, 840).catch(() => null);
    // The frame benchmark runs for several hundred animation frames inside one script call.
    await session.setTimeouts(0, 120_000, 300_000);
  } catch (error) {
    await browser.close();
    await server.close();
    throw error;
  }

  const run = <T>(body: string, ...args: unknown[]): Promise<T> =>
    session
      .executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
           .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error && error.stack || error) }));`,
        args as Array<string | number | boolean | object | null>,
      )
      .then((result) => {
        const outcome = result as { ok: boolean; value?: T; error?: string };
        if (!outcome.ok) throw new Error(`page script failed: ${outcome.error}`);
        return outcome.value as T;
      });

  return {
    session,
    run,
    async open(path) {
      await session.navigateTo(new URL(path, base).href);
      const deadline = Date.now() + 30_000;
      while (Date.now() < deadline) {
        const ready = await session.executeScript('return document.documentElement.dataset.ready ?? null', []);
        if (ready === 'true') return;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      throw new Error(`${path} did not start`);
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

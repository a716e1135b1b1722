// Starts the real VEL-KOR binary under WebKitWebDriver with a data folder of its own.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startSession, type Session } from './webkit-driver';

export const repositoryRoot = resolve(import.meta.dirname, '..', '..');
/** The app of this tree, or VELKOR_APP_BINARY (a benchmark's run of an earlier build, for instance). */
export const appBinary = process.env.VELKOR_APP_BINARY || join(repositoryRoot, 'build', 'src', 'shell', 'vel-kor');
export const pageUrl = 'velkor://app/index.html';

export interface RunningApp {
  session: Session;
  /** The user's data folder of this run (local storage, IndexedDB). */
  dataHome: string;
  /** Runs `body` in the page (an async function body; `arguments` holds `args`) and returns its result. */
  run<T>(body: string, ...args: unknown[]): Promise<T>;
  close(): Promise<void>;
}

/**
 * Launches the app; pass `dataHome` to relaunch over the data of an earlier run, `env` for the
 * engine's own settings (such as painting on the CPU), `startTimeoutMs` for a slow start (long
 * benchmarks on a busy machine).
 */
export async function launchApp(
  options: { dataHome?: string; env?: Record<string, string>; startTimeoutMs?: number } = {},
): Promise<RunningApp> {
  const ownsData = options.dataHome === undefined;
  const dataHome = options.dataHome ?? mkdtempSync(join(tmpdir(), 'velkor-e2e-'));
  const { session, close } = await startSession({
    binary: appBinary,
    // No shader cache: it would still be written while the test removes the folder. The file
    // dialogs keep their settings in memory: no desktop settings store under test.
    env: {
      XDG_DATA_HOME: join(dataHome, 'data'),
      XDG_CACHE_HOME: join(dataHome, 'cache'),
      MESA_SHADER_CACHE_DISABLE: 'true',
      GSETTINGS_BACKEND: 'memory',
      ...options.env,
    },
  });
  await waitForPage(session, options.startTimeoutMs);
  return {
    session,
    dataHome,
    run<T>(body: string, ...args: unknown[]) {
      return session.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
           .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
        args as Array<string | number | boolean | object | null>,
      ).then((result) => {
        const outcome = result as { ok: boolean; value?: T; error?: string };
        if (!outcome.ok) throw new Error(`page script failed: ${outcome.error}`);
        return outcome.value as T;
      });
    },
    async close() {
      await close();
      // WebKit may still be writing its caches while the app shuts down.
      if (ownsData) rmSync(dataHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    },
  };
}

/** Waits until the studio page has started, also after a reload (scripts fail while it is replaced). */
export async function waitForPage(session: Session, timeoutMs = 20_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const ready = await session.executeScript('return document.documentElement.dataset.ready ?? null', []).catch(() => null);
    if (ready === 'true') return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('the studio page did not start');
}

// Helpers for tests of the running studio: clicks that go through WebDriver (so they count as the
// user's gestures), waiting for a page condition, and reading what the page shows.
import { basename } from 'node:path';
import type { RunningApp } from './app';
import { answerOpenDialog, cancelDialog, dialogShown } from './file-dialogs';

const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

/** Clicks the element matching `selector` the way a user does. */
export async function click(app: RunningApp, selector: string): Promise<void> {
  const found = (await app.session.findElement('css selector', selector)) as Record<string, string>;
  const id = found[elementKey];
  if (!id) throw new Error(`no element matches ${selector}`);
  await app.session.elementClick(id);
}

/**
 * Presses the mouse on the element matching `selector` at `fraction` of its width, holds it for
 * `holdMs` and releases it: a real press and release, as the scrub on the seek sliders needs.
 */
export async function pressAndHold(app: RunningApp, selector: string, fraction: number, holdMs: number): Promise<void> {
  const found = (await app.session.findElement('css selector', selector)) as Record<string, string>;
  const rect = await app.session.getElementRect(found[elementKey]!);
  const x = Math.round(rect.x + rect.width * fraction);
  const y = Math.round(rect.y + rect.height / 2);
  await app.session.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', duration: 0, x, y, origin: 'viewport' },
        { type: 'pointerDown', button: 0 },
        { type: 'pause', duration: holdMs },
        { type: 'pointerUp', button: 0 },
      ],
    },
  ]);
  await app.session.releaseActions();
}

/** Closes the open dialogs and resets the studio to the demo phrase, agreeing to the reset's question. */
export async function resetToDemo(app: RunningApp): Promise<void> {
  await app.run(`
    for (const dialog of document.querySelectorAll('dialog[open]')) dialog.close();
    if (document.getElementById('source-name').textContent !== 'Demo phrase') {
      const ask = window.confirm;
      window.confirm = () => true;
      document.getElementById('reset').click();
      window.confirm = ask;
    }`);
}

/** Polls a page expression until it is truthy and returns its value. */
export async function waitFor<T>(app: RunningApp, expression: string, timeoutMs = 20_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  while (Date.now() < deadline) {
    last = await app.session.executeScript(`return (${expression});`, []);
    if (last) return last as T;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${expression} (last: ${JSON.stringify(last)})`);
}

/** The text content of every element matching a selector, keyed by the selector. */
export function readTexts(app: RunningApp, selectors: readonly string[]): Promise<Record<string, string | null>> {
  return app.run(
    `return Object.fromEntries(arguments[0].map((s) => [s, document.querySelector(s)?.textContent ?? null]));`,
    selectors,
  );
}

/** The notes the note list shows, read from the table rows: name, start, length and place. */
export function readNoteRows(app: RunningApp): Promise<string[][]> {
  return app.run(
    `return [...document.querySelectorAll('#note-rows tr')].map((row) => [...row.cells].map((cell) => cell.textContent));`,
  );
}

/**
 * Clicks the button matching `selector` and picks `path` in the host's open dialog. On a loaded
 * machine the dialog's location field now and then loses typed keys and the dialog stays open:
 * it is then cancelled and the pick made once more.
 */
export async function pickWithDialog(app: RunningApp, selector: string, path: string): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    try {
      await Promise.all([click(app, selector), answerOpenDialog(path)]);
      return;
    } catch (error) {
      if (attempt === 2 || !(await dialogShown('Open'))) throw error;
      await cancelDialog('Open');
      await waitFor(app, `!document.querySelector(${JSON.stringify(selector)}).disabled`);
    }
  }
}

/** Imports `path` as the bass track through the files panel, waits until the studio shows it and closes the panel. */
export async function importBassTrack(app: RunningApp, path: string): Promise<void> {
  await click(app, '#import');
  await pickWithDialog(app, '[data-file="file"]', path);
  const name = JSON.stringify(basename(path));
  await waitFor(app, `document.getElementById('guide-name').textContent === ${name} && !document.querySelector('[data-file][disabled]')`, 60_000);
  await app.run(`document.getElementById('files-panel').close();`);
}

/**
 * Scrolls the open note list so that the row of note `index` is in the middle of its view, and
 * waits for the row: the list lays out only the rows around its scrolled place.
 */
export async function scrollNoteList(app: RunningApp, index: number): Promise<void> {
  await app.run(
    `const rows = document.getElementById('note-rows');
     const wrap = rows.closest('table').parentElement;
     const height = rows.rows[1].offsetTop - rows.rows[0].offsetTop;
     wrap.scrollTop = arguments[0] * height - (wrap.clientHeight - height) / 2;`,
    index,
  );
  await waitFor(app, `!!document.querySelector('#note-rows button[data-note="${index}"]')`);
}

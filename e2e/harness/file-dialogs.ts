// Answers the host's GTK file dialogs the way a user does, with the keyboard, through xdotool on
// the test display: type the path into the location (open) or name (save) field and press Return.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

async function xdotool(...args: string[]): Promise<string> {
  const { stdout } = await run('xdotool', args, { timeout: 20_000 });
  return stdout.trim();
}

/** Waits for the visible dialog titled `title` ("Open" or "Save") and returns its window id. */
export async function waitForDialog(title: 'Open' | 'Save', timeoutMs = 15_000): Promise<string> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const found = await xdotool('search', '--onlyvisible', '--name', `^${title}$`).catch(() => '');
    const id = found.split('\n').filter(Boolean).at(-1);
    if (id) return id;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no "${title}" dialog appeared`);
}

async function focus(window: string): Promise<void> {
  await xdotool('windowfocus', '--sync', window);
  // GTK needs a moment after the focus change before it takes keys in the right field.
  await new Promise((resolve) => setTimeout(resolve, 300));
}

async function isVisible(window: string): Promise<boolean> {
  const visible = await xdotool('search', '--onlyvisible', '--name', '^(Open|Save)$').catch(() => '');
  return visible.split('\n').includes(window);
}

async function waitUntilGone(window: string, timeoutMs = 15_000): Promise<boolean> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (!(await isVisible(window))) return true;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return false;
}

// The location field may still be completing what was typed, and then takes the first Return to
// close its completion list; press again while the dialog stays open. On a busy machine the studio's
// window can take the focus back meanwhile: a later press focuses the dialog first.
async function confirm(window: string): Promise<void> {
  for (let attempt = 0; attempt < 4; attempt++) {
    if (attempt > 0) await focus(window);
    await new Promise((resolve) => setTimeout(resolve, 300));
    await xdotool('key', 'Return');
    if (await waitUntilGone(window, 2_000)) return;
  }
  throw new Error('the dialog did not close');
}

/** Picks `path` in the open dialog. */
export async function answerOpenDialog(path: string): Promise<void> {
  const window = await waitForDialog('Open');
  await focus(window);
  await xdotool('key', '--clearmodifiers', 'ctrl+l');
  await xdotool('type', '--delay', '5', path);
  await confirm(window);
}

/** Types `path` as the name in the save dialog (replacing the proposed name) and confirms. */
export async function answerSaveDialog(path: string, options: { confirmReplace?: boolean } = {}): Promise<void> {
  const window = await waitForDialog('Save');
  await focus(window);
  await xdotool('key', '--clearmodifiers', 'ctrl+a');
  await xdotool('type', '--delay', '5', path);
  if (options.confirmReplace) {
    await new Promise((resolve) => setTimeout(resolve, 300));
    await xdotool('key', 'Return');
    // GTK asks in a message dialog whose default button cancels; "Replace" has the mnemonic R.
    await new Promise((resolve) => setTimeout(resolve, 700));
    if (!(await isVisible(window))) throw new Error('the save dialog did not ask before replacing');
    await xdotool('key', 'alt+r');
    if (!(await waitUntilGone(window))) throw new Error('the dialog did not close');
  } else {
    await confirm(window);
  }
}

/**
 * Answers the host's own question whether to replace a file, asked (in a window titled "Save")
 * once the save dialog has closed on a name the host completed with the project extension:
 * "Replace" (alt+r), or declined with Escape, which brings the save dialog back.
 */
export async function answerReplaceQuestion(replace: boolean): Promise<void> {
  const question = await waitForDialog('Save');
  await focus(question);
  await xdotool('key', replace ? 'alt+r' : 'Escape');
  if (!(await waitUntilGone(question))) throw new Error('the question did not close');
}

/**
 * Cancels whichever dialog is open. The first Escape may only close the location field's completion
 * list, or reach the studio's window if that took the focus back: press again, focused, while the
 * dialog stays.
 */
export async function cancelDialog(title: 'Open' | 'Save'): Promise<void> {
  const window = await waitForDialog(title);
  for (let attempt = 0; attempt < 4; attempt++) {
    await focus(window);
    await xdotool('key', 'Escape');
    if (await waitUntilGone(window, 4_000)) return;
  }
  throw new Error('the dialog did not close');
}

/** Whether a dialog titled `title` is on screen now. */
export async function dialogShown(title: 'Open' | 'Save'): Promise<boolean> {
  const found = await xdotool('search', '--onlyvisible', '--name', `^${title}$`).catch(() => '');
  return found.trim() !== '';
}

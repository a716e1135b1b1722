// What a user does in the studio for the separation and project tests, through WebDriver: status
// lines read, confirmation boxes waited for, and files imported through the host's open dialog.
import type { RunningApp } from './app';
import { click, pickWithDialog, waitFor } from './studio-page';

/** The text of a status line and whether it is marked as an error. */
export function statusOf(app: RunningApp, selector: string): Promise<{ text: string; error: boolean }> {
  return app.run(
    `const e = document.querySelector(${JSON.stringify(selector)});
     return { text: e.textContent, error: e.hasAttribute('data-error') };`,
  );
}

/** Waits until the text of `selector` is `text`. */
export function waitForText(app: RunningApp, selector: string, text: string, timeoutMs?: number): Promise<unknown> {
  return waitFor(app, `document.querySelector(${JSON.stringify(selector)}).textContent === ${JSON.stringify(text)}`, timeoutMs);
}

/** The text of the open confirmation box, or null when none is open. */
export async function alertText(app: RunningApp): Promise<string | null> {
  try {
    return await app.session.getAlertText();
  } catch {
    return null;
  }
}

export async function waitForAlert(app: RunningApp, timeoutMs = 10_000): Promise<string> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const text = await alertText(app);
    if (text !== null) return text;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('no confirmation box appeared');
}

// What #import-status says once each kind of file is in the session.
const readyText = {
  'mix-file': 'Full song ready. Add a bass WAV or MIDI file to see guidance.',
  file: 'Bass notes ready.',
} as const;

/** Imports `path` in `role` through the files dialog and the host's open dialog, then closes it. */
export async function importFile(app: RunningApp, role: keyof typeof readyText, path: string): Promise<void> {
  await click(app, '#import');
  await pickWithDialog(app, `#files-panel [data-file="${role}"]`, path);
  await waitForText(app, '#import-status', readyText[role], 120_000);
  await waitFor(app, `!document.getElementById('load-project').disabled`);
  await click(app, '#files-panel .close');
}

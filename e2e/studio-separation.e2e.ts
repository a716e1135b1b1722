// The separate-bass flow in the real app: a fixture song is imported through the open dialog,
// separated natively, transcribed and installed; a second run asks first; a run can be cancelled.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { fixtureSong } from './harness/fixtures';
import { alertText, importFile, statusOf, waitForAlert, waitForText } from './harness/flow-steps';
import { click, readTexts, waitFor } from './harness/studio-page';

/** The parts of the page a separation changes or must leave alone. */
function pageState(app: RunningApp) {
  return app.session.executeScript(
    `const text = (id) => document.getElementById(id).textContent;
     return {
       backing: text('backing-name'),
       guide: text('guide-name'),
       bassMuted: document.getElementById('bass-mute').getAttribute('aria-pressed'),
       notes: text('import-status'),
       panelHidden: document.getElementById('separation-panel').hidden,
     };`,
    [],
  ) as Promise<Record<string, unknown>>;
}

/**
 * Has the page click the button with id `button` in the turn the separation stage first reads
 * `stage` (or, given `startsWith`, begins with it). Clicked from inside the page: a round trip from
 * here can land after the stage it aims at.
 */
function clickWhenStage(app: RunningApp, stage: string | { startsWith: string }, button: string): Promise<unknown> {
  const [text, prefix] = typeof stage === 'string' ? [stage, false] : [stage.startsWith, true];
  return app.session.executeScript(
    `const [text, prefix, button] = arguments;
     const stage = document.getElementById('separation-stage');
     new MutationObserver((_, observer) => {
       const shown = stage.textContent;
       if (prefix ? !shown.startsWith(text) : shown !== text) return;
       observer.disconnect();
       document.getElementById(button).click();
     }).observe(stage, { childList: true, characterData: true, subtree: true });`,
    [text, prefix, button],
  );
}

describe('separating the bass of a song in the studio', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await launchApp();
    await importFile(app, 'mix-file', fixtureSong('modern_motion', 'mix.wav'));
  }, 120_000);
  afterAll(async () => {
    await app?.close();
  });

  it('installs the bass-free backing, the bass and its notes without asking, the bass strip muted', { timeout: 120_000 }, async () => {
    await click(app, '#separate-bass');
    expect(await alertText(app)).toBeNull();
    await waitFor(app, `!document.getElementById('separation-panel').hidden`);
    expect(await waitFor(app, `!document.getElementById('cancel-separation').hidden`)).toBe(true);
    await waitForText(app, '#separation-stage', 'Done', 60_000);
    expect(await readTexts(app, ['#separation-percent'])).toEqual({ '#separation-percent': '100%' });
    await waitForText(app, '#separation-status', 'Bass-free backing ready.');
    expect(await statusOf(app, '#separation-status')).toEqual({ text: 'Bass-free backing ready.', error: false });
    expect(await pageState(app)).toEqual({
      backing: 'no_bass.wav',
      guide: 'bass.wav',
      bassMuted: 'true',
      notes: 'Bass notes ready.',
      panelHidden: true,
    });
    expect(await waitFor(app, `!document.getElementById('separate-bass').hidden`)).toBe(true);
    expect(await app.session.executeScript(`return document.getElementById('cancel-separation').hidden`, [])).toBe(true);
  });

  it('asks before a second run, and a declined question changes nothing', { timeout: 60_000 }, async () => {
    const before = await pageState(app);
    await click(app, '#separate-bass');
    expect(await waitForAlert(app)).toBe(
      'The result will replace the current Bass track, bass-free backing and any note edits. Continue?',
    );
    await app.session.dismissAlert();
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(await pageState(app)).toEqual(before);
    expect(await statusOf(app, '#separation-status')).toEqual({ text: 'Bass-free backing ready.', error: false });
  });

  it('a cancelled run says so and keeps the session', { timeout: 60_000 }, async () => {
    const before = await pageState(app);
    // Pressed as soon as the separation itself reports, from inside the page: no round trip is
    // quick enough to land between a short song's first and last percent.
    await clickWhenStage(app, { startsWith: 'Separating' }, 'cancel-separation');
    await click(app, '#separate-bass');
    await waitForAlert(app);
    await app.session.acceptAlert();
    await waitForText(app, '#separation-status', 'Separation cancelled.');
    expect(await statusOf(app, '#separation-status')).toEqual({ text: 'Separation cancelled.', error: false });
    expect(await pageState(app)).toEqual(before);
    expect(await app.session.executeScript(`return document.getElementById('separate-bass').hidden`, [])).toBe(false);

    // The cancelled job was released: the next run has the host to itself and completes.
    await click(app, '#separate-bass');
    await waitForAlert(app);
    await app.session.acceptAlert();
    await waitForText(app, '#separation-status', 'Bass-free backing ready.', 60_000);
  });

  it('plays the new stems when Play is pressed as "Done" shows', { timeout: 120_000 }, async () => {
    // Pressed from inside the page in the turn that shows "Done", before the player has read a
    // block of the new stems.
    await clickWhenStage(app, 'Done', 'play');
    await click(app, '#separate-bass');
    await waitForAlert(app);
    await app.session.acceptAlert();
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing')`, 60_000);
    // A loaded machine may show the clock only every few hundred milliseconds: wait for the time, not one text.
    await waitFor(app, `Number(document.getElementById('seek').value) >= 1`, 30_000);
    await click(app, '#play');
    await waitFor(app, `!document.getElementById('play').hasAttribute('data-playing')`);
    await waitForText(app, '#separation-status', 'Bass-free backing ready.', 60_000);
  });
});

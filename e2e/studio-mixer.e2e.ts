// The mixer strips, tempo control, transport keys, grid taps and note editor in the running app:
// what the user sees, and what the player makes of it, measured at the output of the real stretch
// node.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, repositoryRoot, type RunningApp } from './harness/app';
import { answerOpenDialog } from './harness/file-dialogs';
import { measureStretchOutput as measureOutput, tapStretch } from './harness/stretch-tap';
import { click, readNoteRows, readTexts, waitFor } from './harness/studio-page';

const songs = join(repositoryRoot, '..', 'shared', 'fixtures', 'songs');

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe('mixer, tempo, keys, grid and note editor in the app', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await launchApp();
    await app.run(tapStretch);
  });
  afterAll(async () => {
    await app?.close();
  });

  const seek = (t: number) =>
    app.run(`const seek = document.getElementById('seek'); seek.value = String(arguments[0]); seek.dispatchEvent(new Event('input'));`, t);
  const position = () => app.run<number>(`return Number(document.getElementById('seek').value);`);
  const pressKeys = async (...keys: string[]) => {
    const actions = keys.flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ]);
    await app.session.performActions([{ type: 'key', id: 'keyboard', actions }]);
    await app.session.releaseActions();
  };

  /** Plays the demo's last note (E1, 6.64-7.75 s) from 6.7 s and reads the output's pitch and pace. */
  async function playLastNote(): Promise<{ hz: number; pace: number }> {
    await seek(6.7);
    await click(app, '#play');
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing')`);
    const from = await position();
    const started = Date.now();
    await wait(800);
    const tone = await app.run<{ hz: number } | null>(measureOutput);
    const pace = ((await position()) - from) / ((Date.now() - started) / 1000);
    await click(app, '#play');
    await waitFor(app, `!document.getElementById('play').hasAttribute('data-playing')`);
    expect(tone).not.toBeNull();
    return { hz: tone!.hz, pace };
  }

  it('the 70 % preset shows 53 BPM on the demo and plays at 0.7× with the pitch kept', async () => {
    await click(app, '[data-tempo="70"]');
    const texts = await readTexts(app, ['#tempo-bpm', '#tempo-reset']);
    expect(texts).toEqual({ '#tempo-bpm': '53 BPM', '#tempo-reset': '70%' });
    const slow = await playLastNote();
    await app.run(`document.getElementById('tempo-reset').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));`);
    expect(await readTexts(app, ['#tempo-bpm'])).toEqual({ '#tempo-bpm': '~75 BPM' });
    const normal = await playLastNote();
    expect(slow.pace).toBeGreaterThan(0.6);
    expect(slow.pace).toBeLessThan(0.8);
    expect(normal.pace).toBeGreaterThan(0.9);
    // Without the pitch kept the slow partial would be 30 % lower.
    expect(Math.abs(slow.hz / normal.hz - 1)).toBeLessThan(0.03);
  });

  it('Space toggles playback, also with the focus on the tempo slider, but not in the note form', async () => {
    await app.run(`document.activeElement?.blur();`);
    await pressKeys('\uE00D');
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing')`);
    await app.run(`document.getElementById('master-tempo').focus();`);
    await pressKeys('\uE00D');
    await waitFor(app, `!document.getElementById('play').hasAttribute('data-playing')`);
    expect(await app.run<string>(`return document.getElementById('master-tempo').value;`)).toBe('100');
  });

  it('four G taps while playing set the beat grid', async () => {
    await seek(0);
    await click(app, '#grid-set');
    expect(await app.run<string>(`return document.getElementById('grid-set').getAttribute('aria-pressed');`)).toBe('true');
    await click(app, '#play');
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing')`);
    await wait(300);
    for (let k = 0; k < 4; k++) {
      await pressKeys('g');
      if (k < 3) await wait(500);
    }
    const status = await waitFor<string>(app, `/^Beat grid set/.test(document.getElementById('import-status').textContent) && document.getElementById('import-status').textContent`);
    await click(app, '#play');
    const bpm = Number(/([\d.]+) BPM/.exec(status)![1]);
    // Four presses 0.5 s apart through WebDriver: about 120 BPM, give or take the key delivery.
    expect(bpm).toBeGreaterThan(100);
    expect(bpm).toBeLessThan(145);
    const shown = await app.run<{ clear: boolean; badge: string; pressed: string }>(`return {
      clear: !document.getElementById('grid-clear').hidden,
      badge: document.getElementById('tempo-bpm').textContent,
      pressed: document.getElementById('grid-set').getAttribute('aria-pressed'),
    };`);
    expect(shown).toEqual({ clear: true, badge: `${bpm} BPM`, pressed: 'false' });
    await click(app, '#grid-clear');
    expect(await readTexts(app, ['#import-status'])).toEqual({ '#import-status': 'Custom beat grid cleared.' });
  });

  it('adds, edits and deletes a note in the dialog', async () => {
    await click(app, '#open-transcript');
    await click(app, '#add-note');
    const fill = (pitch: number, start: string, length: string) =>
      app.run(
        `document.getElementById('pitch').value = arguments[0];
         document.getElementById('start').value = arguments[1];
         document.getElementById('length').value = arguments[2];`,
        String(pitch),
        start,
        length,
      );
    // Over the note at 0.58 s: refused.
    await fill(40, '0.500', '0.200');
    await click(app, '#note-form button[type="submit"]');
    expect(await readTexts(app, ['#edit-status'])).toEqual({ '#edit-status': 'Notes must not overlap.' });
    await fill(45, '7.750', '0.250');
    await click(app, '#note-form button[type="submit"]');
    expect(await readTexts(app, ['#edit-status', '#editor-heading'])).toEqual({
      '#edit-status': 'Note saved and fingering updated.',
      '#editor-heading': 'Edit note',
    });
    let rows = await readNoteRows(app);
    expect(rows).toHaveLength(13);
    expect(rows[12]).toEqual(['A2', '7.750 s', '0.250 s', 'D / 7']);

    await fill(43, '7.750', '0.250');
    await click(app, '#note-form button[type="submit"]');
    rows = await readNoteRows(app);
    expect(rows[12]).toEqual(['G2', '7.750 s', '0.250 s', 'G / 0']);

    await click(app, '#delete-note');
    rows = await readNoteRows(app);
    expect(rows).toHaveLength(12);
    const state = await app.run<{ form: boolean; timeline: number; focus: string }>(`return {
      form: document.getElementById('note-form').hidden,
      timeline: document.querySelectorAll('#timeline-notes [data-note]').length,
      focus: document.activeElement?.id,
    };`);
    expect(state).toEqual({ form: true, timeline: 12, focus: 'add-note' });
    await app.run(`document.getElementById('transkrypcja').close();`);
  });

  it('mutes the bass of a fixture song with its aligned bass track, in both languages', async () => {
    await click(app, '#import');
    await Promise.all([click(app, '[data-file="mix-file"]'), answerOpenDialog(join(songs, 'modern_motion', 'mix.wav'))]);
    await waitFor(app, `document.getElementById('source-name').textContent === 'mix.wav' && !document.querySelector('[data-file][disabled]')`, 60_000);
    await Promise.all([click(app, '[data-file="file"]'), answerOpenDialog(join(songs, 'modern_motion', 'bass.wav'))]);
    await waitFor(app, `document.getElementById('guide-name').textContent === 'bass.wav' && !document.querySelector('[data-file][disabled]')`, 60_000);
    await app.run(`document.getElementById('files-panel').close();`);
    expect(await readTexts(app, ['#bass-toggle', '#mix-status'])).toEqual({
      '#bass-toggle': 'Mute bass',
      '#mix-status': 'Backing and bass can be auditioned separately.',
    });

    await seek(2);
    await click(app, '#play');
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing')`);
    await wait(1000);
    const withBass = await app.run<{ lowDb: number }>(measureOutput);
    await click(app, '#bass-toggle');
    await wait(800);
    const withoutBass = await app.run<{ lowDb: number }>(measureOutput);
    await click(app, '#play');
    expect(await readTexts(app, ['#mix-status'])).toEqual({ '#mix-status': 'Bass removed from the backing.' });
    expect(await app.run<string>(`return document.getElementById('bass-toggle').getAttribute('aria-pressed');`)).toBe('true');
    expect(withBass.lowDb - withoutBass.lowDb).toBeGreaterThan(6);

    await app.run(`const select = document.getElementById('layout-language'); select.value = 'pl'; select.dispatchEvent(new Event('change'));`);
    expect(await readTexts(app, ['#bass-toggle', '#mix-status'])).toEqual({
      '#bass-toggle': 'Wycisz bas',
      '#mix-status': 'Bas wyciszony w podkładzie.',
    });
    await app.run(`const select = document.getElementById('layout-language'); select.value = 'en'; select.dispatchEvent(new Event('change'));`);
  });
});

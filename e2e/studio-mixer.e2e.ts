// The mixer strips, tempo control, transport keys, grid taps and note editor in the running app:
// what the user sees, and what the player makes of it, measured at the output of the real stretch
// node.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { answerOpenDialog } from './harness/file-dialogs';
import { fixtureSong } from './harness/fixtures';
import { measureStretchOutput as measureOutput, tapStretch } from './harness/stretch-tap';
import { click, readNoteRows, readTexts, waitFor } from './harness/studio-page';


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
  const pressKeys = async (...keys: string[]) => {
    const actions = keys.flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ]);
    await app.session.performActions([{ type: 'key', id: 'keyboard', actions }]);
    await app.session.releaseActions();
  };

  /**
   * Plays the demo from 2.4 s to 4.6 s (D2, E2, G2 and E2 again) and reads the strongest partial of
   * the output every 25 ms, and the pace: the slope of the track position against the page clock,
   * from the frames that moved the seek slider.
   */
  async function playPhrase(): Promise<{ peaks: number[]; pace: number }> {
    await seek(2.4);
    await click(app, '#play');
    const result = await app.run<{ peaks: number[]; pace: number } | null>(
      `const seek = document.getElementById('seek');
       const points = [];
       const peaks = [];
       let last = Number(seek.value);
       const deadline = performance.now() + 15000;
       while (last < 4.6 && performance.now() < deadline) {
         await new Promise((r) => setTimeout(r, 25));
         const value = Number(seek.value);
         if (value !== last && value > 2.45) points.push([performance.now() / 1000, value]);
         last = value;
         if (value > 2.7) peaks.push((() => { ${measureOutput} })().hz);
       }
       if (points.length < 3) return null;
       const n = points.length;
       const mt = points.reduce((a, p) => a + p[0], 0) / n;
       const mv = points.reduce((a, p) => a + p[1], 0) / n;
       const slope = points.reduce((a, p) => a + (p[0] - mt) * (p[1] - mv), 0) / points.reduce((a, p) => a + (p[0] - mt) ** 2, 0);
       return { peaks, pace: slope };`,
    );
    await click(app, '#play');
    await waitFor(app, `!document.getElementById('play').hasAttribute('data-playing')`);
    expect(result).not.toBeNull();
    return result!;
  }

  /** The share of the readings within 2.5 % of one of the frequencies. */
  const shareNear = (peaks: number[], hz: number[]) =>
    peaks.filter((p) => hz.some((f) => Math.abs(p / f - 1) < 0.025)).length / peaks.length;

  // D2, E2 and G2, as written and 30 % lower (the pitch a plain slow-down would give).
  const phrase = [73.42, 82.41, 98.0];
  const loweredPhrase = phrase.map((hz) => 0.7 * hz);

  it('the 70 % preset shows 53 BPM on the demo and plays at 0.7× with the pitch kept', async () => {
    // The engine holds its clock up at the first sound and then catches up in a burst: play that
    // part away first.
    await click(app, '#play');
    await waitFor(app, `Number(document.getElementById('seek').value) > 1.5`);
    await click(app, '#play');
    await click(app, '[data-tempo="70"]');
    const texts = await readTexts(app, ['#tempo-bpm', '#tempo-reset']);
    expect(texts).toEqual({ '#tempo-bpm': '53 BPM', '#tempo-reset': '70%' });
    const slow = await playPhrase();
    await app.run(`document.getElementById('tempo-reset').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));`);
    expect(await readTexts(app, ['#tempo-bpm'])).toEqual({ '#tempo-bpm': '~75 BPM' });
    const normal = await playPhrase();
    expect(slow.pace).toBeGreaterThan(0.6);
    expect(slow.pace).toBeLessThan(0.8);
    expect(normal.pace).toBeGreaterThan(0.9);
    for (const run of [slow, normal]) {
      expect(shareNear(run.peaks, phrase)).toBeGreaterThan(0.6);
      expect(shareNear(run.peaks, loweredPhrase)).toBeLessThan(0.1);
    }
  });

  it('Space toggles playback, also with the focus on the tempo slider', async () => {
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
    const pressed: number[] = [];
    for (let k = 0; k < 4; k++) {
      if (k > 0) await wait(500);
      await pressKeys('g');
      pressed.push(Date.now());
    }
    const status = await waitFor<string>(app, `/^Beat grid set/.test(document.getElementById('import-status').textContent) && document.getElementById('import-status').textContent`);
    await click(app, '#play');
    const bpm = Number(/([\d.]+) BPM/.exec(status)![1]);
    // The presses as the test sent them, give or take the key delivery through WebDriver.
    const sent = (60 * 3) / ((pressed[3]! - pressed[0]!) / 1000);
    expect(Math.abs(bpm / sent - 1)).toBeLessThan(0.1);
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
    // The re-rendered guide is loaded with the player at the saved note.
    expect(await app.run<number>(`return Number(document.getElementById('seek').value);`)).toBeCloseTo(7.75, 3);
    let rows = await readNoteRows(app);
    expect(rows).toHaveLength(13);
    // After the open E, the hand stays low: A2 high up the E string.
    expect(rows[12]).toEqual(['A2', '7.750 s', '0.250 s', 'E / 17']);

    await fill(43, '7.750', '0.250');
    await click(app, '#note-form button[type="submit"]');
    rows = await readNoteRows(app);
    expect(rows[12]).toEqual(['G2', '7.750 s', '0.250 s', 'E / 15']);

    // Space in a number field of the form is the field's, not Play's.
    await app.run(`document.getElementById('start').focus();`);
    await pressKeys('\uE00D');
    expect(await app.run<boolean>(`return document.getElementById('play').hasAttribute('data-playing');`)).toBe(false);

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
    await Promise.all([click(app, '[data-file="mix-file"]'), answerOpenDialog(fixtureSong('modern_motion', 'mix.wav'))]);
    await waitFor(app, `document.getElementById('source-name').textContent === 'mix.wav' && !document.querySelector('[data-file][disabled]')`, 60_000);
    await Promise.all([click(app, '[data-file="file"]'), answerOpenDialog(fixtureSong('modern_motion', 'bass.wav'))]);
    await waitFor(app, `document.getElementById('guide-name').textContent === 'bass.wav' && !document.querySelector('[data-file][disabled]')`, 60_000);
    await app.run(`document.getElementById('files-panel').close();`);
    expect(await readTexts(app, ['#bass-toggle', '#mix-status'])).toEqual({
      '#bass-toggle': 'Mute bass',
      '#mix-status': 'Backing and bass can be auditioned separately.',
    });

    // The same stretch of the backing with the bass and without it (the first play warms the output
    // up); the bass track's own strip is muted, as for playing along.
    await click(app, '#bass-mute');
    const lowBand = async () => {
      await seek(2);
      await click(app, '#play');
      // The mean power of the low band over a second and a half of the song (bass notes and gaps).
      const output = await app.run<{ lowDb: number }>(
        `const seek = document.getElementById('seek');
         let sum = 0, n = 0;
         while (Number(seek.value) < 3.9) {
           await new Promise((r) => setTimeout(r, 50));
           if (Number(seek.value) < 2.4) continue;
           const m = (() => { ${measureOutput} })();
           sum += 10 ** (m.lowDb / 10);
           n++;
         }
         return { lowDb: 10 * Math.log10(sum / n) };`,
      );
      await click(app, '#play');
      await waitFor(app, `!document.getElementById('play').hasAttribute('data-playing')`);
      return output;
    };
    await lowBand();
    const withBass = await lowBand();
    await click(app, '#bass-toggle');
    const withoutBass = await lowBand();
    expect(await readTexts(app, ['#mix-status'])).toEqual({ '#mix-status': 'Bass removed from the backing.' });
    expect(await app.run<string>(`return document.getElementById('bass-toggle').getAttribute('aria-pressed');`)).toBe('true');
    // The other instruments keep some of the band (about 6 dB down was measured here).
    expect(withBass.lowDb - withoutBass.lowDb).toBeGreaterThan(4);

    await app.run(`const select = document.getElementById('layout-language'); select.value = 'pl'; select.dispatchEvent(new Event('change'));`);
    expect(await readTexts(app, ['#bass-toggle', '#mix-status'])).toEqual({
      '#bass-toggle': 'Wycisz bas',
      '#mix-status': 'Bas wyciszony w podkładzie.',
    });
    await app.run(`const select = document.getElementById('layout-language'); select.value = 'en'; select.dispatchEvent(new Event('change'));`);
  });

  it('thins the analysed bass line with the register and simplify sliders, and brings it back', async () => {
    const notes = `Number.parseInt(document.getElementById('source-details').textContent)`;
    const slide = (id: string, value: string) =>
      app.run(`const s = document.getElementById(arguments[0]); s.value = arguments[1]; s.dispatchEvent(new Event('input'));`, id, value);
    const shown = await app.run<{ hidden: boolean; disabled: boolean }>(
      `return { hidden: document.getElementById('note-filters').hidden, disabled: document.getElementById('note-register').disabled };`,
    );
    expect(shown).toEqual({ hidden: false, disabled: false });
    const full = await app.run<number>(`return ${notes};`);
    const [register, simplify] = await app.run<string[]>(
      `return [document.getElementById('note-register').value, document.getElementById('note-simplify').value];`,
    );
    expect(full).toBeGreaterThan(10);
    await slide('note-register', '40');
    await waitFor(app, `${notes} < ${full}`);
    expect(await readTexts(app, ['#note-register-label'])).toEqual({ '#note-register-label': 'E2' });
    await slide('note-simplify', '1');
    await waitFor(app, `document.getElementById('note-simplify-label').textContent === '100%'`);
    expect(await app.run<string>(`return document.getElementById('note-simplify').title;`)).toBe('Essentials');
    await slide('note-simplify', simplify!);
    await slide('note-register', register!);
    await waitFor(app, `${notes} === ${full}`);
  });
});

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { click, pressAndHold, readNoteRows, readTexts, waitFor } from './harness/studio-page';

describe('the studio at start-up', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('shows the demo phrase with its texts, on the fretboard and in the note list', async () => {
    const texts = await readTexts(app, ['#source-name', '#source-details', '#duration', '#elapsed', '#song-pitches', '#tempo-bpm', '#current-note', '#next-note']);
    expect(texts).toMatchObject({
      '#source-name': 'Demo phrase',
      '#source-details': '12 notes · synth bass',
      '#duration': '0:08',
      '#elapsed': '0:00',
      '#song-pitches': 'E1 · G1 · A1 · B1 · D2 · E2 · G2',
      '#tempo-bpm': '~75 BPM',
    });
    const state = await app.run<{ markers: number; play: boolean; save: boolean; timelineNotes: number }>(`
      return {
        markers: document.querySelectorAll('#fretboard .place').length,
        play: document.getElementById('play').disabled,
        save: document.getElementById('save-project').disabled,
        timelineNotes: document.querySelectorAll('#timeline-notes [data-note]').length,
      };`);
    expect(state.play).toBe(false);
    expect(state.save).toBe(true);
    expect(state.timelineNotes).toBe(12);
    await click(app, '#open-transcript');
    const rows = await readNoteRows(app);
    expect(rows).toHaveLength(12);
    expect(rows[0]).toEqual(['E1', '0.000 s', '0.580 s', 'E / 0']);
    expect(rows[11]).toEqual(['E1', '6.640 s', '1.110 s', 'E / 0']);
    await app.run(`document.getElementById('transkrypcja').close();`);
  });

  it('plays the demo: the clock moves and the cards follow the notes', async () => {
    await click(app, '#play');
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing')`);
    // A loaded machine may show the clock only every few hundred milliseconds: wait for the time, not one text.
    await waitFor(app, `Number(document.getElementById('seek').value) >= 2`, 30_000);
    expect(await app.run<string>(`return document.getElementById('elapsed').textContent;`)).toMatch(/^0:0[2-8]$/);
    const label = await app.run<string>(`return document.getElementById('play').getAttribute('aria-label');`);
    expect(label).toBe('Pause');
    const card = await app.run<string>(`return document.getElementById('current-note').textContent;`);
    expect(card).not.toBe('');
    await click(app, '#play');
    await waitFor(app, `!document.getElementById('play').hasAttribute('data-playing')`);
    const paused = await app.run<number>(`return Number(document.getElementById('seek').value);`);
    expect(paused).toBeGreaterThan(2);
  });

  it('asks for no animation frames while paused, and a seek still moves the clock', async () => {
    const idle = await app.run<number>(`
      const request = window.requestAnimationFrame;
      let count = 0;
      window.requestAnimationFrame = (callback) => { count++; return request.call(window, callback); };
      await new Promise((resolve) => setTimeout(resolve, 1500));
      window.requestAnimationFrame = request;
      const seek = document.getElementById('seek');
      seek.value = '5.5';
      seek.dispatchEvent(new Event('input', { bubbles: true }));
      return count;`);
    expect(idle).toBe(0);
    expect(await app.run<string>(`return document.getElementById('elapsed').textContent;`)).toBe('0:05');
  });

  it('a mouse press on the seek bar plays from there and returns on release; Stop goes to that mark, then to 0', async () => {
    const seekValue = `Number(document.getElementById('seek').value)`;
    await app.run(`
      window.__playedWhileHeld = false;
      const play = document.getElementById('play');
      new MutationObserver(() => { if (play.hasAttribute('data-playing')) window.__playedWhileHeld = true; })
        .observe(play, { attributes: true, attributeFilter: ['data-playing'] });`);
    await pressAndHold(app, '#seek', 0.5, 1200);
    expect(await app.run<boolean>('return window.__playedWhileHeld;')).toBe(true);
    const mark = await app.run<number>(`return ${seekValue};`);
    expect(mark).toBeGreaterThan(3);
    expect(mark).toBeLessThan(5);
    // Released: paused again, back at the pressed point.
    expect(await app.run<boolean>(`return document.getElementById('play').hasAttribute('data-playing');`)).toBe(false);
    await click(app, '#play');
    await waitFor(app, `${seekValue} > ${mark + 1}`);
    await click(app, '#tracks-stop');
    await waitFor(app, `!document.getElementById('play').hasAttribute('data-playing')`);
    expect(await app.run<number>(`return ${seekValue};`)).toBeCloseTo(mark, 2);
    await click(app, '#tracks-stop');
    expect(await app.run<number>(`return ${seekValue};`)).toBe(0);
    expect(await app.run<string>(`return document.getElementById('elapsed').textContent;`)).toBe('0:00');
  });

  it('switches the studio texts to Polish', async () => {
    await click(app, '#open-layout');
    await app.run(`
      const select = document.getElementById('layout-language');
      select.value = 'pl';
      select.dispatchEvent(new Event('change'));
      document.getElementById('layout-panel').close?.();`);
    const texts = await readTexts(app, ['#source-name', '#source-details', '#tempo-bpm']);
    expect(texts).toEqual({ '#source-name': 'Fraza demo', '#source-details': '12 nut · syntetyczny bas', '#tempo-bpm': '~75 BPM' });
    const labels = await app.run<string[]>(`return ['play', 'tracks-play'].map((id) => document.getElementById(id).getAttribute('aria-label'));`);
    expect(labels).toEqual(['Odtwórz', 'Start ścieżek']);
  });
});

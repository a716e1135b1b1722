import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { click, readNoteRows, readTexts, waitFor } from './harness/studio-page';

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
    await waitFor(app, `document.getElementById('elapsed').textContent === '0:02'`, 15_000);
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
});

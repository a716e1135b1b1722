// The audio input, tuner and practice log in the real app: with VELKOR_CAPTURE=system the page
// captures a PulseAudio source fed from a WAV this test writes; with the mock microphones, the
// device list and a device switch.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { noteName } from '../frontend/model/bass-model';
import { launchApp, type RunningApp } from './harness/app';
import { webProcessLoad, webThreadsNamed } from './harness/process-memory';
import { loadPulseSource, writeBassLine, type PlayedNote, type PulseSource } from './harness/pulse-source';
import { collectGarbage } from './harness/page-garbage';
import { click, waitFor } from './harness/studio-page';

const text = (id: string) => `document.getElementById('${id}').textContent`;

function setLanguage(app: RunningApp, language: 'pl' | 'en'): Promise<void> {
  return app.run(`
    const select = document.getElementById('layout-language');
    select.value = '${language}';
    select.dispatchEvent(new Event('change'));`);
}

// Notes of a bass line, each with a pause after it, so every one is a new attack.
const bassLine: PlayedNote[] = [28, 33, 38, 43, 40, 36].map((midi, i) => ({ midi, start: 0.5 + i * 1.1, seconds: 0.7 }));
const names = ['E1', 'A1', 'D2', 'G2', 'E2', 'C2'];

describe('audio input from a system source', () => {
  const dataHome = mkdtempSync(join(tmpdir(), 'velkor-e2e-input-'));
  const wav = join(dataHome, 'bass-line.wav');
  let source: PulseSource;
  let app: RunningApp | undefined;

  beforeAll(() => {
    process.env.VELKOR_CAPTURE = 'system';
    source = loadPulseSource('TestBass');
    writeBassLine(wav, bassLine);
  });
  afterAll(async () => {
    await app?.close();
    delete process.env.VELKOR_CAPTURE;
    source?.unload();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it('Record opens the source and shows its label and rate', async () => {
    app = await launchApp({ dataHome });
    await click(app, '#tuner-toggle');
    await waitFor(app, `${text('input-status')}.startsWith('TestBass')`);
    expect(await app.run(`return ${text('input-status')}`)).toBe('TestBass · 44.1 kHz');
    expect(await app.run(`return document.getElementById('tuner-toggle').getAttribute('aria-label')`)).toBe('Stop recording');
    expect(await app.run(`return ${text('input-toggle')}`)).toBe('Stop recording');
  });

  it('the tuner follows every note and the log lists exactly those notes after Stop', async () => {
    await app!.run(`
      window.__tunerSeen = [];
      const note = document.getElementById('tuner-note');
      new MutationObserver(() => {
        const shown = note.textContent;
        if (shown !== '—' && shown !== window.__tunerSeen.at(-1)) window.__tunerSeen.push(shown);
      }).observe(note, { characterData: true, childList: true, subtree: true });`);
    await source.play(wav);
    // The last note's confirmation arrives a few reports after it is heard.
    await new Promise((resolve) => setTimeout(resolve, 700));
    const seen = await app!.run<string[]>('return window.__tunerSeen');
    // A note's first or last window may read as another pitch for a moment; each played note shows.
    const shown = seen.filter((name) => names.includes(name)).filter((name, i, all) => name !== all[i - 1]);
    expect(shown).toEqual(names);
    // The timeline's take lane shows them too, placed in the standing demo's repeating span.
    expect(await app!.run(`return [...document.querySelectorAll('#take-notes .take-note')].map((take) => take.textContent)`)).toEqual(names);
    await click(app!, '#tuner-toggle');
    expect(await app!.run(`return ${text('input-toggle')}`)).toBe('Record');

    await click(app!, '#open-practice');
    await waitFor(app!, `document.querySelectorAll('#practice-take-rows tr').length > 0`);
    const played = await app!.run<string[]>(
      `return [...document.querySelectorAll('#practice-take-rows tr td:nth-child(2)')].map((cell) => cell.textContent.split(' ')[0])`,
    );
    expect(played).toEqual(names);
    const sessions = await app!.run<string[][]>(
      `return [...document.querySelectorAll('#practice-rows tr')].map((row) => [...row.children].map((cell) => cell.textContent))`,
    );
    expect(sessions).toHaveLength(1);
    expect(sessions[0]![1]).toBe(String(names.length));
  });

  it('shows the input and the log in Polish', async () => {
    await setLanguage(app!, 'pl');
    expect(await app!.run(`return ${text('input-toggle')}`)).toBe('Nagrywaj');
    expect(await app!.run(`return ${text('input-status')}`)).toBe('TestBass · 44.1 kHz');
    expect(await app!.run(`return ${text('tuner-cents')}`)).toBe('Brak sygnału');
    const results = await app!.run<string[]>(`return [...document.querySelectorAll('#practice-take-rows td[data-result]')].map((c) => c.textContent)`);
    expect(new Set(results)).toEqual(new Set(['Bez wzorca']));
    await setLanguage(app!, 'en');
  });

  it('a relaunch with the same data folder still lists the session and its notes', async () => {
    await app!.close();
    app = await launchApp({ dataHome });
    await click(app, '#open-practice');
    await waitFor(app, `document.querySelectorAll('#practice-take-rows tr').length > 0`);
    const played = await app.run<string[]>(
      `return [...document.querySelectorAll('#practice-take-rows tr td:nth-child(2)')].map((cell) => cell.textContent.split(' ')[0])`,
    );
    expect(played).toEqual(names);
    expect(await app.run(`return document.querySelectorAll('#practice-rows tr').length`)).toBe(1);
  });
});

describe('a system source taken away while recording', () => {
  let source: PulseSource | undefined;
  let app: RunningApp | undefined;
  const listed = () => app!.run<string[]>(`return [...document.getElementById('input-device').options].map((o) => o.textContent)`);
  beforeAll(() => {
    process.env.VELKOR_CAPTURE = 'system';
    source = loadPulseSource('TestBass');
  });
  afterAll(async () => {
    await app?.close();
    delete process.env.VELKOR_CAPTURE;
    source?.unload();
  });

  it('closes the input with the disconnect error, and lists the source again when it comes back', async () => {
    app = await launchApp();
    await click(app, '#tuner-toggle');
    await waitFor(app, `${text('input-status')}.startsWith('TestBass')`);
    await waitFor(app, `[...document.getElementById('input-device').options].some((o) => o.textContent === 'TestBass')`);
    // The engine's track stays live and silent: only the device list tells.
    source!.unload();
    source = undefined;
    await waitFor(app, `${text('input-status')} === 'Input disconnected. Check the connection and try again.'`, 10_000);
    expect(await app.run(`return document.getElementById('input-status').hasAttribute('data-error')`)).toBe(true);
    expect(await app.run(`return ${text('input-toggle')}`)).toBe('Record');
    expect(await app.run(`return document.getElementById('tuner-toggle').getAttribute('aria-label')`)).toBe('Record');
    expect(await app.run(`return document.getElementById('input-readings').hidden`)).toBe(true);
    expect(await listed()).not.toContain('TestBass');

    source = loadPulseSource('TestBass');
    await waitFor(app, `[...document.getElementById('input-device').options].some((o) => o.textContent === 'TestBass')`, 10_000);
    await click(app, '#tuner-toggle');
    await waitFor(app, `${text('input-status')}.startsWith('TestBass')`);
    expect(await app.run(`return ${text('input-toggle')}`)).toBe('Stop recording');
  }, 180_000);
});

describe('playing along with the song', () => {
  const dataHome = mkdtempSync(join(tmpdir(), 'velkor-e2e-along-'));
  let source: PulseSource;
  let app: RunningApp | undefined;
  beforeAll(() => {
    process.env.VELKOR_CAPTURE = 'system';
    source = loadPulseSource('TestBass');
  });
  afterAll(async () => {
    await app?.close();
    delete process.env.VELKOR_CAPTURE;
    source?.unload();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it('scores the notes played with the demo phrase against its guide notes', async () => {
    app = await launchApp({ dataHome });
    await click(app, '#tuner-toggle');
    await waitFor(app, `${text('input-status')}.startsWith('TestBass')`);
    await click(app, '#play');
    await waitFor(app, `Number(document.getElementById('seek').value) > 0.05`);
    // Measured here, a played note is placed on the song 0.3 to 0.45 s after the seek slider showed
    // its moment (paplay's start, the capture road, the slider's lag). So only the demo's long notes
    // are aimed at, at the middle of their judged span: E2 (4.04-4.56 s) played right, and within
    // the last E1 (6.68-7.71 s) first a wrong A1, then E1.
    const seek = await app.run<number>(`return Number(document.getElementById('seek').value)`);
    const lag = 0.37;
    const aims = [
      { midi: 40, at: 4.3, seconds: 0.4, result: 'Matched', expected: 'E2' },
      { midi: 33, at: 6.9, seconds: 0.35, result: 'Different note', expected: 'E1' },
      { midi: 28, at: 7.38, seconds: 0.35, result: 'Matched', expected: 'E1' },
    ].filter((aim) => aim.at - lag - seek > 0.1);
    const wav = join(dataHome, 'along.wav');
    writeBassLine(wav, aims.map((aim) => ({ midi: aim.midi, start: aim.at - lag - seek, seconds: aim.seconds })));
    await source.play(wav);
    await new Promise((resolve) => setTimeout(resolve, 500));
    await click(app, '#tuner-toggle');
    await click(app, '#open-practice');
    await waitFor(app, `document.querySelectorAll('#practice-take-rows tr').length > 0`);
    const rows = await app.run<string[][]>(
      `return [...document.querySelectorAll('#practice-take-rows tr')].map((row) => [...row.cells].slice(1).map((cell) => cell.textContent.split(' ')[0]))`,
    );
    // Each played note is compared with the guide note sounding when it began. Where the capture
    // road places a note varies by a few tenths of a second from run to run, so the test checks
    // that every note was played and that each verdict follows from the guide note it was set
    // against, and that the long notes aimed at were scored at all.
    expect(rows.map((row) => row[0])).toEqual(aims.map((aim) => noteName(aim.midi)));
    for (const [played, expected, result] of rows) {
      expect(result).toBe(expected === '—' ? 'Unscored' : expected === played ? 'Matched' : 'Different');
    }
    expect(rows.some(([, expected]) => expected !== '—')).toBe(true);
    const scored = rows.filter(([, expected]) => expected !== '—');
    expect(await app.run(`return document.querySelector('#practice-rows tr td:last-child').textContent`)).toBe(
      `${scored.filter(([played, expected]) => played === expected).length}/${scored.length}`,
    );
  });
});

describe('audio input with the mock microphones', () => {
  let app: RunningApp | undefined;
  afterAll(async () => {
    await app?.close();
  });

  it('lists the devices and switches to another one', async () => {
    app = await launchApp();
    await click(app, '#open-input');
    await waitFor(app, `${text('input-status')}.startsWith('Mock audio device')`);
    const options = await waitFor<string[]>(
      app,
      `(() => { const list = [...document.getElementById('input-device').options].map((o) => o.textContent); return list.length > 1 && list; })()`,
    );
    expect(options).toEqual(['System default', 'Mock audio device 1', 'Mock audio device 2', 'Mock audio device 3']);
    await app.run(`
      const select = document.getElementById('input-device');
      select.value = select.options[2].value;
      select.dispatchEvent(new Event('change'));`);
    await waitFor(app, `${text('input-status')}.startsWith('Mock audio device 2')`);
    expect(await app.run(`return document.getElementById('input-device').title`)).toBe('Mock audio device 2');
    expect(await app.run(`return localStorage.getItem('vel-kor-input') === document.getElementById('input-device').value`)).toBe(true);
    expect(await app.run(`return document.getElementById('input-readings').hidden`)).toBe(false);
    // With the monitor open the input strip's solo and mute work; closing the input disables them.
    expect(await app.run(`return document.getElementById('input-solo').disabled`)).toBe(false);
    await app.run(`window.dispatchEvent(new Event('pagehide'))`);
    await waitFor(app, `document.getElementById('input-solo').disabled`);
    expect(await app.run(`return ${text('input-status')}`)).toBe('Input disabled.');
  });

  it('moves the needle with each reading and runs no animation between them', async () => {
    await app!.run(`document.getElementById('input-panel').close();`);
    await click(app!, '#open-input');
    await waitFor(app!, `${text('input-status')}.startsWith('Mock audio device')`);
    // The mock microphone hums: the needle keeps moving while the studio otherwise rests.
    const seen = await app!.run<{ offsets: number; running: string[] }>(`
      document.getElementById('input-panel').close();
      const tuner = document.getElementById('tuner');
      const offsets = new Set();
      const running = new Set();
      const until = performance.now() + 2000;
      while (performance.now() < until) {
        await new Promise((resolve) => setTimeout(resolve, 20));
        offsets.add(tuner.querySelector('.tuner-needle').style.left);
        for (const animation of document.getAnimations()) {
          // The needle's colour fades when it comes into tune: a moment, not a frame loop.
          if (tuner.contains(animation.effect?.target) && animation.transitionProperty !== 'background-color') {
            running.add(animation.transitionProperty ?? animation.animationName);
          }
        }
      }
      return { offsets: offsets.size, running: [...running] };`);
    expect(seen.offsets).toBeGreaterThan(2);
    expect(seen.running).toEqual([]);
  });
});

describe('re-opening the input', () => {
  let app: RunningApp | undefined;
  afterAll(async () => {
    await app?.close();
  });

  it('50 device switches leave no capture pipeline, audio thread or file behind and keep the memory of the web process flat', async () => {
    app = await launchApp();
    const data = join(app.dataHome, 'data');
    await click(app, '#open-input');
    await waitFor(app, `${text('input-status')}.startsWith('Mock audio device')`);
    await waitFor(app, `document.getElementById('input-device').options.length > 3`);
    const switchTo = async (index: number) => {
      await app!.run(`
        const select = document.getElementById('input-device');
        select.value = select.options[${index}].value;
        select.dispatchEvent(new Event('change'));`);
      await waitFor(app!, `${text('input-status')}.startsWith('Mock audio device ${index}')`);
    };
    // The engine lets a closed input's capture pipeline go when it collects the page's garbage: the
    // test makes it collect rather than wait for it. What stays after that is held for good.
    const settled = async () => {
      await collectGarbage(app!);
      return {
        ...webProcessLoad(data),
        capture: webThreadsNamed(data, 'capture-audio'),
        worklets: webThreadsNamed(data, 'AudioWorklet'),
      };
    };
    // The first few opens fill what the engine keeps once: caches, its audio threads.
    for (let open = 0; open < 5; open++) await switchTo(1 + (open % 3));
    const before = await settled();
    for (let open = 0; open < 25; open++) await switchTo(1 + (open % 3));
    const middle = await settled();
    for (let open = 25; open < 50; open++) await switchTo(1 + (open % 3));
    const after = await settled();
    const seen = JSON.stringify({ before, middle, after });
    console.log('web process before and after 50 re-opens:', seen);
    // Each open kept five threads and four files while its context lived on, or an audio worklet
    // thread and a file when its context was closed. The open input has a capture pipeline, and the
    // one before may still be ending.
    expect(after.capture, seen).toBeLessThanOrEqual(before.capture + 2);
    expect(after.worklets, seen).toBeLessThanOrEqual(before.worklets);
    expect(after.threads, seen).toBeLessThanOrEqual(before.threads + 10);
    expect(after.files, seen).toBeLessThanOrEqual(before.files + 20);
    // Measured here, 50 opens add 8 to 35 MiB from run to run (35 to 51 while every capture pipeline
    // stayed): the allowance is for that noise, and 2.7 MB an open, what a context and worklet per
    // open kept, would still show.
    expect(after.residentMiB - before.residentMiB, seen).toBeLessThanOrEqual(50);
  }, 900_000);
});

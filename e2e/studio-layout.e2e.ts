import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, repositoryRoot, type RunningApp } from './harness/app';
import { waitFor } from './harness/studio-page';

const artifacts = join(repositoryRoot, 'e2e', 'artifacts');

// One data folder for the whole file, so a relaunch finds the stored layout; the desktop's URL
// handler is pointed at a stub that writes down what it was asked to open.
const dataHome = mkdtempSync(join(tmpdir(), 'velkor-e2e-layout-'));
const configHome = join(dataHome, 'config');
const openedLog = join(dataHome, 'opened.txt');

function installUrlStub(): void {
  const applications = join(dataHome, 'data', 'applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(configHome, { recursive: true });
  const stub = join(dataHome, 'open-url.sh');
  writeFileSync(stub, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`);
  chmodSync(stub, 0o755);
  writeFileSync(
    join(applications, 'velkor-url-stub.desktop'),
    `[Desktop Entry]\nType=Application\nName=URL stub\nExec=${stub} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n',
  );
  writeFileSync(
    join(configHome, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=velkor-url-stub.desktop\nx-scheme-handler/mailto=velkor-url-stub.desktop\n',
  );
}

async function opened(expectedLines: number): Promise<string[]> {
  const deadline = Date.now() + 10_000;
  for (;;) {
    const lines = existsSync(openedLog) ? readFileSync(openedLog, 'utf8').split('\n').filter(Boolean) : [];
    if (lines.length >= expectedLines || Date.now() > deadline) return lines;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

interface PageLayout {
  studio: Record<string, string | null>;
  fretOrder: string;
  stringOrder: string;
  highContrast: boolean;
  noTooltips: boolean;
  controls: (string | boolean)[];
  boxes: Record<'transport' | 'board' | 'timeline' | 'notes', { top: number; left: number; width: number; height: number }>;
  bodyBackground: string;
  artwork: string;
  layoutHint: string | null;
  innerWidth: number;
  innerHeight: number;
}

const readLayout = `
  const studio = document.getElementById('studio');
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return { top: Math.round(r.top), left: Math.round(r.left), width: Math.round(r.width), height: Math.round(r.height) };
  };
  const names = ['data-direction', 'data-neck', 'data-notes-size', 'data-swap', 'data-player-bottom',
    'data-strings-flipped', 'data-left-handed', 'data-keep-loop-notes'];
  const ids = ['layout-direction', 'layout-neck', 'layout-notes', 'layout-swap', 'layout-player', 'layout-strings',
    'layout-contrast', 'layout-left-handed', 'layout-tooltips', 'layout-loop-history'];
  return {
    studio: Object.fromEntries(names.map((name) => [name, studio.getAttribute(name)])),
    fretOrder: studio.style.getPropertyValue('--fret-order'),
    stringOrder: studio.style.getPropertyValue('--string-order'),
    highContrast: document.documentElement.hasAttribute('data-high-contrast'),
    noTooltips: document.documentElement.hasAttribute('data-no-tooltips'),
    controls: ids.map((id) => { const c = document.getElementById(id); return c.type === 'checkbox' ? c.checked : c.value; }),
    boxes: {
      transport: box(studio.querySelector('.transport')),
      board: box(document.getElementById('gryf')),
      timeline: box(studio.querySelector('.timeline')),
      notes: box(document.getElementById('timeline-notes').closest('.lane')),
    },
    bodyBackground: getComputedStyle(document.body).backgroundColor,
    artwork: getComputedStyle(document.body, '::before').display,
    layoutHint: document.getElementById('open-layout').getAttribute('title'),
    innerWidth: window.innerWidth,
    innerHeight: window.innerHeight,
  };`;

async function screenshot(app: RunningApp, name: string): Promise<void> {
  await app.run('await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, name), Buffer.from(await app.session.takeScreenshot(), 'base64'));
}

describe('studio layout, tooltips, about and notices', () => {
  let app: RunningApp | undefined;
  const savedConfigHome = process.env.XDG_CONFIG_HOME;

  beforeAll(async () => {
    installUrlStub();
    // The driver hands its environment on to the app it starts.
    process.env.XDG_CONFIG_HOME = configHome;
    app = await launchApp({ dataHome });
  });

  afterAll(async () => {
    await app?.close();
    if (savedConfigHome === undefined) delete process.env.XDG_CONFIG_HOME;
    else process.env.XDG_CONFIG_HOME = savedConfigHome;
    rmSync(dataHome, { recursive: true, force: true });
  });

  const layout = () => app!.run<PageLayout>(readLayout);
  // A click on a checkbox returns before the page has always handled it on a slow machine: wait
  // until the box shows the other state, so the next step reads (and stores) what the click did.
  const click = async (selector: string) => {
    const checkedBefore = await app!.run<boolean | null>(
      `const element = document.querySelector(arguments[0]);
       return element.type === 'checkbox' ? element.checked : null;`,
      selector,
    );
    const element = await app!.session.findElement('css selector', selector);
    await app!.session.elementClick(Object.values(element as Record<string, string>)[0]);
    if (checkedBefore !== null) {
      await waitFor(app!, `document.querySelector(${JSON.stringify(selector)}).checked === ${!checkedBefore}`, 5_000);
    }
  };
  const isOpen = (id: string) => app!.run<boolean>(`return document.getElementById(${JSON.stringify(id)}).open`);

  it('starts on the markup defaults, horizontal and with hints', async () => {
    const state = await layout();
    expect([state.innerWidth, state.innerHeight]).toEqual([1280, 840]);
    expect(state.controls).toEqual(['stack', 'auto', 'normal', false, false, false, false, false, true, false]);
    expect(state.studio).toMatchObject({ 'data-direction': 'stack', 'data-neck': 'horizontal', 'data-notes-size': 'normal' });
    expect([state.fretOrder, state.stringOrder]).toEqual(['1', '1']);
    expect(state.layoutHint).toBe('Language, panel layout, tooltips and app info');
    // Stacked: transport, fretboard, timeline from top to bottom, the fretboard 280 px high.
    expect(state.boxes.transport.top).toBeLessThan(state.boxes.board.top);
    expect(state.boxes.board.top).toBeLessThan(state.boxes.timeline.top);
    expect(state.boxes.board.height).toBe(280);
  });

  it('changes the page at once for each control the user clicks', async () => {
    await click('#open-layout');
    expect(await isOpen('layout-panel')).toBe(true);

    const before = await layout();
    await click('#layout-notes option[value="large"]');
    let state = await layout();
    expect(state.studio['data-notes-size']).toBe('large');
    // 12 % of 840 px.
    expect(state.boxes.notes.height).toBeGreaterThan(before.boxes.notes.height + 40);

    await click('#layout-direction option[value="split"]');
    state = await layout();
    expect(state.studio['data-direction']).toBe('split');
    expect(state.boxes.board.top).toBe(state.boxes.timeline.top);
    expect(state.boxes.board.left).toBeLessThan(state.boxes.timeline.left);
    expect(state.boxes.board.width / state.boxes.timeline.width).toBeCloseTo(1.55, 1);

    await click('#layout-swap');
    state = await layout();
    expect(state.studio['data-swap']).toBe('');
    expect(state.boxes.timeline.left).toBeLessThan(state.boxes.board.left);

    await click('#layout-player');
    state = await layout();
    expect(state.studio['data-player-bottom']).toBe('');
    expect(state.boxes.transport.top).toBeGreaterThan(state.boxes.board.top);

    await click('#layout-neck option[value="vertical"]');
    await click('#layout-left-handed');
    state = await layout();
    expect(state.studio['data-neck']).toBe('vertical');
    expect(state.studio['data-left-handed']).toBe('');
    expect([state.fretOrder, state.stringOrder]).toEqual(['1', '-1']);

    await click('#layout-strings');
    state = await layout();
    expect(state.studio['data-strings-flipped']).toBe('');
    expect([state.fretOrder, state.stringOrder]).toEqual(['1', '1']);

    await click('#layout-contrast');
    state = await layout();
    expect(state.highContrast).toBe(true);
    expect(state.bodyBackground).toBe('rgb(9, 12, 16)');
    expect(state.artwork).toBe('none');

    await click('#layout-loop-history');
    expect((await layout()).studio['data-keep-loop-notes']).toBe('');

    // Hints off, then the language switched: the hints come back in the new language.
    await click('#layout-tooltips');
    state = await layout();
    expect(state.noTooltips).toBe(true);
    expect(state.layoutHint).toBeNull();
    await click('#layout-language option[value="pl"]');
    expect((await layout()).layoutHint).toBeNull();
    await click('#layout-tooltips');
    state = await layout();
    expect(state.noTooltips).toBe(false);
    expect(state.layoutHint).toBe('Język, układ paneli, podpowiedzi i informacje o programie');
    await click('#layout-tooltips');
    await click('#layout-language option[value="en"]');

    expect(await app!.run<unknown>(`return JSON.parse(localStorage.getItem('vel-kor-layout'))`)).toEqual([
      'split', 'vertical', 'large', true, true, true, true, true, false, true,
    ]);
  });

  it('arranges the three panels for every direction, swap and player position', async () => {
    // Top-to-bottom, then left-to-right order of the panels' boxes; a timeline wider than its cell is marked.
    const arrangement = (direction: string, swap: boolean, bottom: boolean) =>
      app!.run<string>(
        `const [direction, swap, bottom] = arguments;
         const set = (id, apply) => { const control = document.getElementById(id); apply(control);
           control.dispatchEvent(new Event('change')); };
         set('layout-direction', (c) => c.value = direction);
         set('layout-swap', (c) => c.checked = swap);
         set('layout-player', (c) => c.checked = bottom);
         const studio = document.getElementById('studio');
         const panels = [['T', studio.querySelector('.transport')], ['F', document.getElementById('gryf')],
           ['L', studio.querySelector('.timeline')]].map(([name, element]) => [name, element.getBoundingClientRect()]);
         const rows = [...new Set(panels.map(([, box]) => Math.round(box.top)))].sort((a, b) => a - b);
         const timeline = studio.querySelector('.timeline');
         const overflow = timeline.scrollWidth > timeline.clientWidth + 1 ? '!' : '';
         return rows.map((top) => panels.filter(([, box]) => Math.round(box.top) === top)
           .sort(([, a], [, b]) => a.left - b.left).map(([name]) => name).join('')).join('/') + overflow;`,
        direction,
        swap,
        bottom,
      );
    const table: [string, boolean, boolean, string][] = [
      ['stack', false, false, 'T/F/L'],
      ['stack', true, false, 'T/L/F'],
      ['stack', false, true, 'F/L/T'],
      ['stack', true, true, 'L/F/T'],
      ['split', false, false, 'T/FL'],
      ['split', true, false, 'T/LF'],
      ['split', false, true, 'FL/T'],
      ['split', true, true, 'LF/T'],
    ];
    for (const [direction, swap, bottom, expected] of table) {
      expect(await arrangement(direction, swap, bottom), `${direction} swap=${swap} bottom=${bottom}`).toBe(expected);
    }
  });

  it('finds every choice again after a relaunch', async () => {
    await app!.close();
    app = await launchApp({ dataHome });
    const state = await layout();
    expect(state.controls).toEqual(['split', 'vertical', 'large', true, true, true, true, true, false, true]);
    expect(state.studio).toEqual({
      'data-direction': 'split',
      'data-neck': 'vertical',
      'data-notes-size': 'large',
      'data-swap': '',
      'data-player-bottom': '',
      'data-strings-flipped': '',
      'data-left-handed': '',
      'data-keep-loop-notes': '',
    });
    expect([state.fretOrder, state.stringOrder, state.highContrast, state.noTooltips]).toEqual(['1', '1', true, true]);
    expect(state.boxes.transport.top).toBeGreaterThan(state.boxes.board.top);
    expect(state.boxes.timeline.left).toBeLessThan(state.boxes.board.left);
    // Hints stayed off through the start-up of every other piece of the page.
    expect(await app!.run<number>(`return document.querySelectorAll('[title]').length`)).toBe(0);
  });

  it('shows high contrast at 1280 × 840 and at 400 × 700', async () => {
    await app!.run(`
      localStorage.setItem('vel-kor-layout', JSON.stringify(['stack','auto','normal',false,false,false,true,false,true,false]));`);
    await app!.close();
    app = await launchApp({ dataHome });
    let state = await layout();
    expect(state.highContrast).toBe(true);
    expect(state.studio['data-neck']).toBe('horizontal');
    await screenshot(app, 'studio-layout-contrast-1280x840.png');

    await app.session.setWindowRect(null, null, 400, 700);
    await app.run(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))`);
    await screenshot(app, 'studio-layout-contrast-400x700.png');
    state = await layout();
    expect([state.innerWidth, state.innerHeight]).toEqual([400, 700]);
    // Narrow portrait with the neck on automatic: upright, and the fretboard takes the remaining height.
    expect(state.studio['data-neck']).toBe('vertical');
    expect(state.boxes.board.height).toBeGreaterThan(200);
    expect(state.boxes.timeline.top + state.boxes.timeline.height).toBeLessThanOrEqual(700);
    expect(await app.run<number>('return document.documentElement.scrollWidth')).toBeLessThanOrEqual(400);
  });

  it('turns the automatic neck with the window, no control changing', async () => {
    const neckAt = async (width: number, height: number) => {
      await app!.session.setWindowRect(null, null, width, height);
      await app!.run(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))`);
      const state = await layout();
      expect([state.innerWidth, state.innerHeight]).toEqual([width, height]);
      return state.studio['data-neck'];
    };
    expect(await neckAt(600, 800)).toBe('vertical');
    expect(await neckAt(700, 800)).toBe('horizontal');
    expect(await neckAt(600, 800)).toBe('vertical');
    expect(await neckAt(600, 500)).toBe('horizontal');
    expect(await neckAt(1280, 840)).toBe('horizontal');
    expect((await layout()).controls[1]).toBe('auto');
  });

  it('keeps the string names of an upright neck clear of the open-string marker', async () => {
    // The demo starts on the open E string.
    const set = (id: string, value: string) =>
      app!.run<string>(
        `const control = document.getElementById(arguments[0]); const before = control.value;
         control.value = arguments[1]; control.dispatchEvent(new Event('change'));
         await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
         return before;`,
        id,
        value,
      );
    const coveredNames = `const marker = document.querySelector('.marker[data-kind="current"]').getBoundingClientRect();
      return [...document.querySelectorAll('.string-label')].filter((label) => {
        const box = label.getBoundingClientRect();
        return box.left < marker.right && marker.left < box.right && box.top < marker.bottom && marker.top < box.bottom;
      }).map((label) => label.textContent);`;
    const direction = await set('layout-direction', 'stack');
    const neck = await set('layout-neck', 'vertical');
    for (const [width, height] of [[1280, 840], [1024, 700], [400, 800]] as const) {
      await app!.session.setWindowRect(null, null, width, height);
      await app!.run(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))`);
      expect({ width, height, covered: await app!.run<string[]>(coveredNames) }).toEqual({ width, height, covered: [] });
    }
    await app!.session.setWindowRect(null, null, 1280, 840);
    await set('layout-neck', neck);
    await set('layout-direction', direction);
  });

  it("keeps the tuner's changing readings inside its own box, laid out as without that, at every window size", async () => {
    const boxes = `const box = (selector) => { const b = document.querySelector(selector).getBoundingClientRect(); return [b.x, b.y, b.width, b.height].map(Math.round); };
      return ['.transport', '#tuner', '#tuner-note', '#tuner-cents', '.tuner-needle', '#open-practice'].map(box);`;
    for (const [width, height] of [[1280, 840], [900, 450], [700, 840], [460, 800], [700, 360]] as const) {
      await app!.session.setWindowRect(null, null, width, height);
      await app!.run(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))`);
      expect(await app!.run<string>(`return getComputedStyle(document.getElementById('tuner')).contain`)).toBe('strict');
      const contained = await app!.run<number[][]>(boxes);
      await app!.run(`document.getElementById('tuner').style.contain = 'none'`);
      const free = await app!.run<number[][]>(boxes);
      await app!.run(`document.getElementById('tuner').style.contain = ''`);
      expect({ width, height, boxes: contained }).toEqual({ width, height, boxes: free });
    }
    await app!.session.setWindowRect(null, null, 1280, 840);
  });

  it('lays the seek slider out of the flow where the flow put it, at every window size', async () => {
    const boxes = `const box = (selector) => { const b = document.querySelector(selector).getBoundingClientRect(); return [b.x, b.y, b.width, b.height].map(Math.round); };
      return ['.transport', '.seek-row', '#seek', '#elapsed', '#duration'].map(box);`;
    const inFlow = `const row = document.querySelector('.seek-row'); const seek = document.getElementById('seek');
      Object.assign(row.style, { display: 'flex', minHeight: '0' });
      Object.assign(seek.style, { position: 'static', flex: '1', minWidth: '0', margin: '2px', translate: 'none' });`;
    for (const [width, height] of [[1280, 840], [900, 450], [700, 840], [460, 800]] as const) {
      await app!.session.setWindowRect(null, null, width, height);
      await app!.run(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))`);
      expect(await app!.run<string>(`return getComputedStyle(document.getElementById('seek')).position`)).toBe('absolute');
      const outOfFlow = await app!.run<number[][]>(boxes);
      await app!.run(inFlow);
      const flowing = await app!.run<number[][]>(boxes);
      await app!.run(`document.querySelector('.seek-row').removeAttribute('style'); document.getElementById('seek').removeAttribute('style')`);
      expect({ width, height, boxes: outOfFlow }).toEqual({ width, height, boxes: flowing });
    }
    await app!.session.setWindowRect(null, null, 1280, 840);
  });

  it('gives the tempo a row of its own exactly while the window is 980 px wide or less, however it was resized', async () => {
    const tempoRow = `return getComputedStyle(document.querySelector('.transport-main')).gridTemplateAreas.includes('"tempo tempo"')`;
    for (const [width, own] of [[1280, false], [900, true], [1000, false], [900, true], [981, false], [979, true], [1000, false]] as const) {
      await app!.session.setWindowRect(null, null, width, 840);
      await app!.run(`await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))`);
      expect({ width, own: await app!.run<boolean>(tempoRow) }).toEqual({ width, own });
    }
    await app!.session.setWindowRect(null, null, 1280, 840);
  });

  it('opens the licences from the about dialog in the notices dialog', async () => {
    await click('#open-layout');
    await click('#open-about');
    expect([await isOpen('layout-panel'), await isOpen('about-panel')]).toEqual([false, true]);

    await click('a[href="./signalsmith-stretch-license.txt"]');
    const notice = () =>
      app!.run<{ heading: string; content: string; open: boolean }>(`
        for (let i = 0; i < 100 && document.getElementById('notice-content').textContent === 'Loading…'; i++) {
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return {
          heading: document.getElementById('notice-heading').textContent,
          content: document.getElementById('notice-content').textContent,
          open: document.getElementById('notice-panel').open,
        };`);
    let shown = await notice();
    expect(shown.open).toBe(true);
    expect(shown.heading).toBe('Signalsmith Stretch - MIT License');
    expect(shown.content).toMatch(/^MIT License/);
    expect(shown.content).toContain('Permission is hereby granted, free of charge');
    await click('#notice-panel .close');
    expect(await isOpen('about-panel')).toBe(true);

    await click('a[href="./dsp-licenses.txt"]');
    shown = await notice();
    expect(shown.heading).toBe('velkor-dsp Third-Party Notices');
    expect(shown.content.split('\n')[0]).toBe('VEL-KOR DSP | Third-party license notices');
    expect(shown.content).toMatch(/^===== .+ =====$/m);
    await click('#notice-panel .close');

    // Two notice links in quick succession: the dialog shows the second one's file only.
    await app!.run(`
      document.querySelector('a[href="./dsp-licenses.txt"]').click();
      document.querySelector('a[href="./signalsmith-stretch-license.txt"]').click();`);
    shown = await notice();
    expect(shown.heading).toBe('Signalsmith Stretch - MIT License');
    expect(shown.content).toMatch(/^MIT License/);
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect((await notice()).content).toMatch(/^MIT License/);
    await click('#notice-panel .close');

    await click('#back-to-layout');
    expect([await isOpen('layout-panel'), await isOpen('about-panel')]).toEqual([true, false]);
    expect(await app!.run<string>(`return document.getElementById('layout-version').textContent`)).toBe('VEL-KOR 1.0.0');
    await click('#layout-panel .close');
  });

  it("hands the product's own links to the desktop's opener", async () => {
    await click('#open-layout');
    await click('#open-about');
    await click('a[href="https://vel-kor.app/"]');
    await click('a[href="mailto:support@vel-kor.app"]');
    expect(await opened(2)).toEqual(['https://vel-kor.app/', 'mailto:support@vel-kor.app']);
    // The page stayed where it was.
    expect(await app!.run<string>('return location.href')).toBe('velkor://app/index.html');
    expect(await isOpen('about-panel')).toBe(true);
  });
});

// @vitest-environment happy-dom
// The page modules find their elements by id at start-up; a missing or doubled id would only show
// as a dead control in the running app. These checks read the markup and every page module.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// A string, not a URL object: under happy-dom the global URL is the DOM's own.
const frontend = dirname(fileURLToPath(import.meta.url));
const markup = readFileSync(join(frontend, 'index.html'), 'utf8');
const page = new DOMParser().parseFromString(markup, 'text/html');

// Development pages and build tooling have markup of their own; test helpers are no page modules.
const outsideThePage = new Set(['dev', 'build', 'testing', 'node_modules']);

function pageModules(folder: string): string[] {
  const found: string[] = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) {
      if (!outsideThePage.has(name)) found.push(...pageModules(path));
    } else if (name.endsWith('.ts') && !name.endsWith('.test.ts') && !name.endsWith('.d.ts')) {
      found.push(path);
    }
  }
  return found;
}

const idLookups = [
  /getElementById\(\s*['"`]([a-z0-9-]+)['"`]\s*\)/g,
  /querySelector(?:All)?(?:<[^>]*>)?\(\s*['"`]#([a-z0-9-]+)['"`]\s*\)/g,
  /byId(?:<[^>]*>)?\(\s*[\w.]+,\s*['"`]([a-z0-9-]+)['"`]\s*\)/g,
];

function lookedUpIds(): Map<string, string[]> {
  const ids = new Map<string, string[]>();
  for (const path of pageModules(frontend)) {
    const source = readFileSync(path, 'utf8');
    for (const pattern of idLookups) {
      for (const match of source.matchAll(pattern)) {
        const id = match[1]!;
        ids.set(id, [...(ids.get(id) ?? []), relative(frontend, path)]);
      }
    }
  }
  return ids;
}

function idCounts(): Map<string, number> {
  const counts = new Map<string, number>();
  for (const element of page.querySelectorAll('[id]')) counts.set(element.id, (counts.get(element.id) ?? 0) + 1);
  return counts;
}

// The skeleton in document order: toolbar, studio with its three panels, the file input, the dialogs.
const skeleton = `
  reset import save-project load-project open-transcript open-layout studio
  play source-name source-details seek elapsed duration master-tempo tempo-reset tempo-bpm import-status
  project-status tuner tuner-note tuner-cents open-practice audio
  gryf forecast-toggle forecast-window forecast-seconds board-heading current-note current-position next-note
  next-position shift fretboard
  tracks-play tracks-stop loop-toggle loop-select loop-prev loop-step loop-next grid-set grid-clear open-note-set
  song-pitches zoom-out zoom-in zoom-all timeline-scale loop-start loop-end backing-strip separate-bass
  open-separation-settings separation-fallback cancel-separation waveform-track waveform waveform-empty
  separation-panel separation-status bass-strip filtered-count note-filters timeline-notes input-strip take-track
  beat-grid loop-region playhead overview-waveform overview-notes overview-window overview-loop overview-seek
  project-file files-panel mix-file file backing-file ai-model-panel save-project-panel layout-panel about-panel
  notice-panel input-panel practice-panel transkrypcja`
  .trim()
  .split(/\s+/);

describe('page markup', () => {
  it('has every id that a page module looks up, exactly once', () => {
    const counts = idCounts();
    const lookups = lookedUpIds();
    // The language select is looked up by the text helpers: proof that the search sees the modules.
    expect(lookups.has('layout-language')).toBe(true);
    const problems: string[] = [];
    for (const [id, modules] of lookups) {
      const count = counts.get(id) ?? 0;
      if (count !== 1) problems.push(`#${id} (${count} in the markup; used by ${[...new Set(modules)].join(', ')})`);
    }
    expect(problems).toEqual([]);
  });

  it('has no id twice', () => {
    const doubled = [...idCounts()].filter(([, count]) => count > 1).map(([id]) => id);
    expect(doubled).toEqual([]);
  });

  it('holds the regions and controls of the skeleton in document order', () => {
    const all = [...page.querySelectorAll('[id]')].map((element) => element.id);
    const missing = skeleton.filter((id) => !all.includes(id));
    expect(missing).toEqual([]);
    const order = all.filter((id) => skeleton.includes(id));
    expect(order).toEqual(skeleton);
    expect(page.querySelector('#studio')?.matches('main.practice')).toBe(true);
    expect(page.querySelector('#project-file')?.closest('dialog')).toBeNull();
    for (const id of ['mix-file', 'file', 'backing-file']) {
      expect(page.querySelector(`#${id}`)?.closest('dialog')?.id).toBe('files-panel');
    }
    expect([...page.querySelectorAll('[data-tempo]')].map((button) => button.getAttribute('data-tempo'))).toEqual([
      '70',
      '85',
    ]);
  });

  it('makes every dialog a drawer with its heading and a dialog-form close button', () => {
    const dialogs = [...page.querySelectorAll('dialog')];
    expect(dialogs).toHaveLength(9);
    for (const dialog of dialogs) {
      expect(dialog.className, dialog.id).toBe('panel drawer' + (dialog.classList.contains('notice') ? ' notice' : ''));
      const head = dialog.querySelector('.drawer-head');
      expect(head?.querySelector('h2')?.textContent, dialog.id).toBeTruthy();
      const close = head?.querySelector('form[method="dialog"] button');
      expect(close?.textContent, dialog.id).toBe('Zamknij');
      expect(close?.getAttribute('data-en'), dialog.id).toBe('Close');
    }
  });

  it('keeps translated texts on leaf elements, so a language switch never wipes out child elements', () => {
    const wrappers = [...page.querySelectorAll('[data-en]')]
      .filter((element) => element.children.length > 0)
      .map((element) => element.outerHTML.slice(0, 80));
    expect(wrappers).toEqual([]);
  });

  it('starts in Polish with the head links of the asset table', () => {
    expect(page.documentElement.lang).toBe('pl');
    expect(page.title).toBe('VEL-KOR · Studio basu');
    const href = (selector: string) => page.querySelector(selector)?.getAttribute('href');
    expect(href('link[rel="manifest"]')).toBe('./app.webmanifest');
    expect(href('link[rel="icon"]')).toBe('./vel-kor-emblem-192.png');
    expect(href('link[rel="apple-touch-icon"]')).toBe('./vel-kor-emblem-180.png');
    expect(page.querySelector('meta[name="theme-color"]')?.getAttribute('content')).toBe('#0e0706');
    const description = page.querySelector('meta[name="description"]');
    expect(description?.getAttribute('content')).toBe(
      'VEL-KOR pomaga ćwiczyć własne linie basu z podpowiedziami palcowania.',
    );
    expect(description?.getAttribute('data-en-content')).toBe(
      'VEL-KOR helps you practise your own basslines with fingering guidance.',
    );
    // The security policy admits no inline script: the page's only script is the module entry.
    const scripts = [...page.querySelectorAll('script')];
    expect(scripts.map((script) => [script.type, script.getAttribute('src')])).toEqual([['module', '/main.ts']]);
  });

  it('offers the language select with each language named in itself', () => {
    const options = [...page.querySelectorAll('#layout-language option')].map((option) => [
      option.getAttribute('value'),
      option.textContent,
      option.hasAttribute('data-en'),
    ]);
    expect(options).toEqual([
      ['en', 'English', false],
      ['pl', 'Polski', false],
    ]);
  });

  it("credits the separation core's components under the licences its notices give them", () => {
    // Each notice section opens with a summary line ending in the component's licence.
    const notices = readFileSync(join(frontend, 'build', 'dsp-licenses.txt'), 'utf8');
    const licences = [...notices.matchAll(/^===== .+ =====\n.*?([\w.-]+)(?: License)?\.$/gm)].map((match) => match[1]);
    expect(licences.length).toBeGreaterThan(0);
    const credit = page.querySelector('a[href="./dsp-licenses.txt"]')!.previousElementSibling!;
    for (const text of [credit.textContent!, credit.getAttribute('data-en')!]) {
      const named = text.split(' · ')[1]!.split(' / ');
      expect(named.toSorted()).toEqual([...new Set(licences)].toSorted());
    }
  });
});

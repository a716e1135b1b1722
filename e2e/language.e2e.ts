import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { launchApp, repositoryRoot, type RunningApp } from './harness/app';

const artifacts = join(repositoryRoot, 'e2e', 'artifacts');

interface LanguageState {
  lang: string;
  title: string;
  select: string;
  importLabel: string;
  layoutHint: string | null;
  // Static texts still showing their English after a switch to Polish, beyond the ones that read
  // the same in both languages.
  untranslated: string[];
  // Static texts that do not show their English in English.
  notEnglish: string[];
}

// Reads the page's language state; the served markup says which static texts read the same in both.
const readLanguageState = `
  const markup = new DOMParser().parseFromString(await (await fetch('./index.html')).text(), 'text/html');
  const same = new Set([...markup.querySelectorAll('[data-en]')]
    .filter((element) => element.textContent === element.getAttribute('data-en'))
    .map((element) => element.getAttribute('data-en')));
  const statics = [...document.querySelectorAll('[data-en]')];
  return {
    lang: document.documentElement.lang,
    title: document.title,
    select: document.getElementById('layout-language').value,
    importLabel: document.getElementById('import').textContent,
    layoutHint: document.getElementById('open-layout').getAttribute('title'),
    untranslated: statics
      .filter((element) => element.textContent === element.dataset.en && !same.has(element.dataset.en))
      .map((element) => element.dataset.en),
    notEnglish: statics.filter((element) => element.textContent !== element.dataset.en).map((element) => element.dataset.en),
  };`;

async function screenshot(app: RunningApp, name: string): Promise<void> {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, name), Buffer.from(await app.session.takeScreenshot(), 'base64'));
}

describe('page language', () => {
  // A data folder of this file's own, so that the relaunch finds the first run's storage.
  const dataHome = mkdtempSync(join(tmpdir(), 'velkor-e2e-language-'));
  let app: RunningApp | undefined;
  afterAll(async () => {
    await app?.close();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it('starts in English on a first launch', async () => {
    app = await launchApp({ dataHome });
    const size = await app.run<[number, number]>('return [window.innerWidth, window.innerHeight]');
    expect(size).toEqual([1280, 840]);
    const state = await app.run<LanguageState>(readLanguageState);
    expect(state).toMatchObject({
      lang: 'en',
      title: 'VEL-KOR · Bass Studio',
      select: 'en',
      importLabel: 'Import',
      layoutHint: 'Language, panel layout, tooltips and app info',
      notEnglish: [],
    });
    await screenshot(app, 'studio-en.png');
  });

  it('switches every static text, the title and the root language to Polish', async () => {
    const events = await app!.run<number>(`
      let count = 0;
      document.addEventListener('vel-kor-language', () => count += 1);
      const select = document.getElementById('layout-language');
      select.value = 'pl';
      select.dispatchEvent(new Event('change'));
      return count;`);
    expect(events).toBe(1);
    const state = await app!.run<LanguageState>(readLanguageState);
    expect(state).toMatchObject({
      lang: 'pl',
      title: 'VEL-KOR · Studio basu',
      importLabel: 'Importuj',
      layoutHint: 'Język, układ paneli, podpowiedzi i informacje o programie',
      untranslated: [],
    });
    await screenshot(app!, 'studio-pl.png');
  });

  it('keeps Polish after a relaunch', async () => {
    const first = app!;
    app = undefined;
    await first.close();
    app = await launchApp({ dataHome });
    const state = await app.run<LanguageState>(readLanguageState);
    expect(state).toMatchObject({ lang: 'pl', title: 'VEL-KOR · Studio basu', select: 'pl', untranslated: [] });
  });
});

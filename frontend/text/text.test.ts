// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';

type TextModule = typeof import('./text');

// The module holds the page's one language state; each test takes a fresh copy of it.
let text: TextModule;

function memoryStorage(initial?: string, failWrites = false) {
  const values = new Map<string, string>();
  if (initial !== undefined) values.set('vel-kor-language', initial);
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => {
      if (failWrites) throw new Error('QuotaExceededError');
      values.set(key, value);
    },
  };
}

const markup = `
  <header><button id="open-layout" title="Język i układ" data-en-title="Language and layout">
    <span id="layout-label" data-en="Layout">Układ</span></button></header>
  <p id="hint-only-en" data-en-title="English only hint" data-en="Status">Stan</p>
  <meta id="description" name="description" content="Opis" data-en-content="Description">
  <button id="close" aria-label="Zamknij" data-en-aria-label="Close">×</button>
  <select id="layout-language"><option value="en">English</option><option value="pl">Polski</option></select>`;

function freshPage(): Document {
  document.documentElement.lang = 'pl';
  document.title = 'VEL-KOR · Studio basu';
  document.body.innerHTML = markup;
  return document;
}

function byId(id: string): HTMLElement {
  const element = document.getElementById(id);
  if (!element) throw new Error(`#${id} missing`);
  return element;
}

function choose(value: string) {
  const select = byId('layout-language') as HTMLSelectElement;
  select.value = value;
  select.dispatchEvent(new Event('change'));
}

beforeEach(async () => {
  vi.resetModules();
  text = await import('./text');
});

describe('readLanguage', () => {
  it.each([
    ['pl', 'pl'],
    ['en', 'en'],
    ['PL', 'en'],
    ['pl ', 'en'],
    ['', 'en'],
    ['de', 'en'],
  ])('stored %j gives %s', (stored, expected) => {
    expect(text.readLanguage(memoryStorage(stored))).toBe(expected);
  });

  it('gives English without a stored value, without storage and when storage throws', () => {
    expect(text.readLanguage(memoryStorage())).toBe('en');
    expect(text.readLanguage(null)).toBe('en');
    const broken = { getItem: () => { throw new Error('SecurityError'); }, setItem: () => {} };
    expect(text.readLanguage(broken)).toBe('en');
  });
});

describe('page start', () => {
  it('starts in English by default: texts, attributes, title, root language and the select', () => {
    text.startLanguage(freshPage(), memoryStorage());
    expect(byId('layout-label').textContent).toBe('Layout');
    expect(byId('open-layout').title).toBe('Language and layout');
    expect(byId('close').getAttribute('aria-label')).toBe('Close');
    expect(byId('description').getAttribute('content')).toBe('Description');
    expect(document.title).toBe('VEL-KOR · Bass Studio');
    expect(document.documentElement.lang).toBe('en');
    expect((byId('layout-language') as HTMLSelectElement).value).toBe('en');
  });

  it('starts in Polish when "pl" is stored and keeps the markup texts', () => {
    text.startLanguage(freshPage(), memoryStorage('pl'));
    expect(byId('layout-label').textContent).toBe('Układ');
    expect(byId('open-layout').title).toBe('Język i układ');
    expect(document.title).toBe('VEL-KOR · Studio basu');
    expect(document.documentElement.lang).toBe('pl');
    expect((byId('layout-language') as HTMLSelectElement).value).toBe('pl');
  });

  it('collects text records first, then aria-label, content and title, each in document order', () => {
    const nodes = text.collectBilingualNodes(freshPage());
    expect(nodes.map((node) => `${node.attribute}:${node.element.id}`)).toEqual([
      'text:layout-label',
      'text:hint-only-en',
      'aria-label:close',
      'content:description',
      'title:open-layout',
      'title:hint-only-en',
    ]);
  });
});

describe('language switch', () => {
  it('stores the choice and translates every static and bound text', () => {
    const storage = memoryStorage();
    text.startLanguage(freshPage(), storage);
    const status = document.createElement('output');
    document.body.append(status);
    text.bindText(status, ['Gotowe', 'Ready']);
    expect(status.textContent).toBe('Ready');

    choose('pl');
    expect(storage.values.get('vel-kor-language')).toBe('pl');
    expect(text.currentLanguage()).toBe('pl');
    expect(status.textContent).toBe('Gotowe');
    expect(byId('close').getAttribute('aria-label')).toBe('Zamknij');
    expect(document.title).toBe('VEL-KOR · Studio basu');
    expect(text.pickText(['tak', 'yes'])).toBe('tak');
  });

  it('sets an attribute the markup lacks to the empty string in Polish', () => {
    text.startLanguage(freshPage(), memoryStorage());
    expect(byId('hint-only-en').title).toBe('English only hint');
    choose('pl');
    expect(byId('hint-only-en').getAttribute('title')).toBe('');
  });

  it('gives an overwritten static text its markup text back before the event reaches its owner', () => {
    text.startLanguage(freshPage(), memoryStorage());
    const label = byId('layout-label');
    text.setPlainText(label, '42 %');
    const seen: string[] = [];
    document.addEventListener(text.languageEvent, () => seen.push(label.textContent ?? ''));
    choose('pl');
    expect(seen).toEqual(['Układ']);
  });

  it('keeps an element written plain after it was bound', () => {
    text.startLanguage(freshPage(), memoryStorage());
    const value = document.createElement('span');
    text.bindText(value, ['Pauza', 'Rest']);
    text.setPlainText(value, 'E1');
    choose('pl');
    expect(value.textContent).toBe('E1');
  });

  it('rewrites the characters of an only text node in place and replaces anything else', () => {
    const single = document.createElement('span');
    single.textContent = 'E1';
    const node = single.firstChild;
    text.setPlainText(single, 'A#1');
    expect(single.firstChild).toBe(node);
    expect(single.textContent).toBe('A#1');

    const mixed = document.createElement('span');
    mixed.append('E', document.createElement('b'));
    text.setPlainText(mixed, 'D2');
    expect(mixed.childNodes).toHaveLength(1);
    expect(mixed.textContent).toBe('D2');

    text.setPlainText(single, '');
    expect(single.childNodes).toHaveLength(0);
    text.setPlainText(single, '3');
    expect(single.textContent).toBe('3');
  });

  it('leaves a bound text or attribute alone when it is already shown', () => {
    text.startLanguage(freshPage(), memoryStorage());
    const status = document.createElement('output');
    text.bindText(status, ['Zapisano', 'Saved']);
    text.bindText(status, ['Zapisano', 'Saved'], 'title');
    text.setPlainAttribute(status, 'aria-label', 'E1');
    const node = status.firstChild;
    const changes: string[] = [];
    new MutationObserver((records) => changes.push(...records.map((r) => r.type))).observe(status, {
      attributes: true,
      childList: true,
      characterData: true,
      subtree: true,
    });
    text.bindText(status, ['Zapisano', 'Saved']);
    text.bindText(status, ['Zapisano', 'Saved'], 'title');
    text.setPlainAttribute(status, 'aria-label', 'E1');
    text.setPlainText(status, 'Saved');
    return Promise.resolve().then(() => {
      expect(changes).toEqual([]);
      expect(status.firstChild).toBe(node);
      choose('pl');
      expect(status.textContent).toBe('Saved');
      expect(status.title).toBe('Zapisano');
    });
  });

  it('lets the last binding of an element win', () => {
    text.startLanguage(freshPage(), memoryStorage());
    const value = document.createElement('span');
    text.bindText(value, ['Pauza', 'Rest']);
    text.bindText(value, ['Teraz', 'Now']);
    choose('pl');
    expect(value.textContent).toBe('Teraz');
  });

  it('rewrites every text and dispatches once when the language shown is chosen again', () => {
    text.startLanguage(freshPage(), memoryStorage());
    const label = byId('layout-label');
    label.textContent = 'changed by hand';
    const listener = vi.fn();
    document.addEventListener(text.languageEvent, listener);
    choose('en');
    expect(listener).toHaveBeenCalledTimes(1);
    expect(label.textContent).toBe('Layout');
  });

  it('treats any select value but "en" as Polish', () => {
    text.startLanguage(freshPage(), memoryStorage());
    const select = byId('layout-language') as HTMLSelectElement;
    const odd = document.createElement('option');
    odd.value = 'xx';
    select.append(odd);
    choose('xx');
    expect(text.currentLanguage()).toBe('pl');
  });

  it('still switches when storage cannot be written', () => {
    text.startLanguage(freshPage(), memoryStorage(undefined, true));
    choose('pl');
    expect(document.documentElement.lang).toBe('pl');
    expect(byId('layout-label').textContent).toBe('Układ');
  });

  it('does not translate elements added after the start', () => {
    text.startLanguage(freshPage(), memoryStorage());
    const late = document.createElement('span');
    late.dataset.en = 'Late';
    late.textContent = 'Późno';
    document.body.append(late);
    choose('pl');
    choose('en');
    expect(late.textContent).toBe('Późno');
  });

  it('binds attributes apart from the text and ends a binding with setPlainAttribute', () => {
    text.startLanguage(freshPage(), memoryStorage());
    const button = document.createElement('button');
    text.bindText(button, ['Odtwórz', 'Play']);
    text.bindText(button, ['Odtwórz nagranie', 'Play track'], 'title');
    text.bindText(button, ['Start', 'Start tracks'], 'aria-label');
    text.setPlainAttribute(button, 'aria-label', '1:15');
    choose('pl');
    expect(button.textContent).toBe('Odtwórz');
    expect(button.title).toBe('Odtwórz nagranie');
    expect(button.getAttribute('aria-label')).toBe('1:15');
  });
});

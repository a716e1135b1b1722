// The page's bilingual text: every user-visible text exists in Polish and English. Static texts
// are written in Polish in the markup with their English in data attributes; texts built at run
// time go through pickText (once) or bindText (follows every language switch).

export type Language = 'pl' | 'en';

/** A text in both languages, Polish first. */
export type TextPair = readonly [pl: string, en: string];

/** Local-storage key of the chosen language, and the document event sent after every switch. */
export const languageKey = 'vel-kor-language';
export const languageEvent = 'vel-kor-language';

export const documentTitle: TextPair = ['VEL-KOR · Studio basu', 'VEL-KOR · Bass Studio'];

/** One static text of the markup: the element's text or one of its attributes. */
export interface BilingualNode {
  readonly element: Element;
  readonly attribute: 'text' | 'aria-label' | 'content' | 'title';
  readonly pl: string;
  readonly en: string;
}

/** The part of Web Storage the language needs; any of it may throw (storage disabled, full). */
export type LanguageStorage = Pick<Storage, 'getItem' | 'setItem'>;

// Collection order is fixed: text first, then the three attributes.
const collected = [
  ['text', 'data-en'],
  ['aria-label', 'data-en-aria-label'],
  ['content', 'data-en-content'],
  ['title', 'data-en-title'],
] as const;

let language: Language = 'en';
let page: Document | null = null;
let bilingualNodes: readonly BilingualNode[] = [];
// Insertion-ordered: a Map keeps the order of first insertion, and the last call wins.
const boundTexts = new Map<Element, TextPair>();
const boundAttributes = new Map<Element, Map<string, TextPair>>();

/** Exactly "pl" gives Polish; anything else, a missing value or unreadable storage gives English. */
export function readLanguage(storage: LanguageStorage | null | undefined): Language {
  try {
    return storage?.getItem(languageKey) === 'pl' ? 'pl' : 'en';
  } catch {
    return 'en';
  }
}

export function currentLanguage(): Language {
  return language;
}

export function pickText(pair: readonly [string, string]): string {
  return language === 'en' ? pair[1] : pair[0];
}

/**
 * Shows the pair in the current language and keeps it there through language switches.
 * Without an attribute the element's text content is bound; with one, that attribute is.
 */
export function bindText(element: Element, pair: readonly [string, string], attribute?: string): void {
  const stored: TextPair = [pair[0], pair[1]];
  if (attribute === undefined) {
    boundTexts.set(element, stored);
    writeText(element, pickText(stored));
    return;
  }
  let attributes = boundAttributes.get(element);
  if (!attributes) {
    attributes = new Map();
    boundAttributes.set(element, attributes);
  }
  attributes.set(attribute, stored);
  writeAttribute(element, attribute, pickText(stored));
}

const textNodeType = 3;

/**
 * An element that already holds just one text node keeps it and only its characters change, and
 * an unchanged text is not written: the views rewrite texts on every note, and a new node or a
 * rewritten text makes the engine lay out its box (and the boxes around it) again.
 */
function writeText(element: Element, text: string): void {
  const only = element.firstChild;
  if (text !== '' && only?.nodeType === textNodeType && !only.nextSibling) {
    const node = only as CharacterData;
    if (node.data !== text) node.data = text;
  } else if (text !== '' || only) element.textContent = text;
}

function writeAttribute(element: Element, attribute: string, value: string): void {
  if (element.getAttribute(attribute) !== value) element.setAttribute(attribute, value);
}

/** Writes a text that is the same in both languages (numbers, note names, measured values). */
export function setPlainText(element: Element, text: string): void {
  boundTexts.delete(element);
  writeText(element, text);
}

/** Writes an attribute that is the same in both languages, ending any binding of it. */
export function setPlainAttribute(element: Element, attribute: string, value: string): void {
  const attributes = boundAttributes.get(element);
  attributes?.delete(attribute);
  if (attributes?.size === 0) boundAttributes.delete(element);
  writeAttribute(element, attribute, value);
}

/** Every static text of the markup, in the fixed collection order. */
export function collectBilingualNodes(root: ParentNode): BilingualNode[] {
  const nodes: BilingualNode[] = [];
  for (const [attribute, source] of collected) {
    for (const element of root.querySelectorAll(`[${source}]`)) {
      const pl = attribute === 'text' ? (element.textContent ?? '') : (element.getAttribute(attribute) ?? '');
      nodes.push({ element, attribute, pl, en: element.getAttribute(source) ?? '' });
    }
  }
  return nodes;
}

/** Brings the whole document to the current language, then announces it. */
export function applyLanguage(): void {
  if (page) {
    page.documentElement.lang = language;
    page.title = pickText(documentTitle);
    for (const node of bilingualNodes) {
      const text = language === 'en' ? node.en : node.pl;
      if (node.attribute === 'text') node.element.textContent = text;
      else node.element.setAttribute(node.attribute, text);
    }
  }
  for (const [element, pair] of boundTexts) element.textContent = pickText(pair);
  for (const [element, attributes] of boundAttributes) {
    for (const [attribute, pair] of attributes) element.setAttribute(attribute, pickText(pair));
  }
  page?.dispatchEvent(new Event(languageEvent));
}

/** Shows the page in the given language without remembering it (tests, and the switch below). */
export function setLanguage(next: Language): void {
  language = next;
  applyLanguage();
}

/** The user's choice: remembered when storage allows, applied in any case. */
export function switchLanguage(next: Language, storage: LanguageStorage | null | undefined): void {
  try {
    storage?.setItem(languageKey, next);
  } catch {
    // Storage full or disabled: the switch still holds for this page.
  }
  setLanguage(next);
}

/**
 * The language piece of the page start: reads the stored language, collects the static texts once,
 * wires the language select and brings the document to the language. Runs before any view is built.
 */
export function startLanguage(document: Document, storage: LanguageStorage | null | undefined): void {
  page = document;
  language = readLanguage(storage);
  bilingualNodes = collectBilingualNodes(document);
  const select = document.getElementById('layout-language') as HTMLSelectElement | null;
  if (select?.tagName === 'SELECT') {
    select.value = language;
    select.addEventListener('change', () => switchLanguage(select.value === 'en' ? 'en' : 'pl', storage));
  }
  applyLanguage();
}

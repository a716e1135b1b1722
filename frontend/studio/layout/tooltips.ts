// The hover-hint switch. While hints are off no element keeps a "title": each one is parked in
// "data-saved-title", and a watcher parks titles that are written meanwhile (a language switch, a
// control updating its hint), so switching hints back on restores the latest texts.

const savedTitle = 'data-saved-title';
const htmlNamespace = 'http://www.w3.org/1999/xhtml';
const elementNode = 1;

/** Moves one HTML element's title into "data-saved-title"; an empty title leaves nothing to restore. */
export function stripTitle(element: Element): void {
  if (element.namespaceURI !== htmlNamespace || !element.hasAttribute('title')) return;
  const title = element.getAttribute('title') ?? '';
  if (title !== '') element.setAttribute(savedTitle, title);
  else element.removeAttribute(savedTitle);
  element.removeAttribute('title');
}

export interface Tooltips {
  setTooltips(on: boolean): void;
  dispose(): void;
}

/** Hints start on; the root element carries `data-no-tooltips` exactly while they are off. */
export function createTooltips(doc: Document): Tooltips {
  const root = doc.documentElement;
  let on = true;

  // Records arrive after the switch has run, so its own changes are already settled; records still
  // queued when hints came back on are ignored.
  const observer = new MutationObserver((records) => {
    if (on) return;
    for (const record of records) {
      if (record.type === 'attributes') {
        stripTitle(record.target as Element);
        continue;
      }
      for (const node of record.addedNodes) {
        if (node.nodeType !== elementNode) continue;
        const element = node as Element;
        stripTitle(element);
        for (const inner of element.querySelectorAll('[title]')) stripTitle(inner);
      }
    }
  });

  const setTooltips = (next: boolean) => {
    on = next;
    root.toggleAttribute('data-no-tooltips', !next);
    if (next) {
      observer.disconnect();
      for (const element of doc.querySelectorAll(`[${savedTitle}]`)) {
        const title = element.getAttribute(savedTitle) ?? '';
        element.removeAttribute(savedTitle);
        if (title !== '') element.setAttribute('title', title);
      }
    } else {
      for (const element of doc.querySelectorAll('[title]')) stripTitle(element);
      if (doc.body) {
        observer.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['title'] });
      }
    }
  };

  return {
    setTooltips,
    dispose() {
      observer.disconnect();
    },
  };
}

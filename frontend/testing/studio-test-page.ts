// The page's real markup under happy-dom, for tests of the controller against the elements the
// running page has.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const markup = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'index.html'), 'utf8');
const body = new DOMParser().parseFromString(markup, 'text/html').body.innerHTML;

/** Replaces the test document's body with the page's. */
export function mountPage(): void {
  document.body.innerHTML = body;
  // happy-dom's dialogs have no modal mode; the page only needs them to open and close.
  for (const dialog of document.querySelectorAll('dialog')) {
    dialog.showModal ??= () => dialog.setAttribute('open', '');
  }
}

/** A promise with its settle functions, for work a test finishes by hand. */
export function deferred<T>(): { promise: Promise<T>; resolve(value: T): void; reject(error: unknown): void } {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

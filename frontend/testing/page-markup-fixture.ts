// The page's real markup for DOM tests, so they see the ids, options and defaults the page ships.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// A string path: under happy-dom the global URL is the DOM's own.
const indexPath = join(dirname(fileURLToPath(import.meta.url)), '..', 'index.html');

let parsed: Document | null = null;

/** Copies of the given elements of index.html (with their content) as the test document's body. */
export function mountFromPage(doc: Document, ...ids: string[]): void {
  parsed ??= new DOMParser().parseFromString(readFileSync(indexPath, 'utf8'), 'text/html');
  const page = parsed;
  doc.body.replaceChildren(
    ...ids.map((id) => {
      const element = page.getElementById(id);
      if (!element) throw new Error(`index.html has no #${id}`);
      return doc.importNode(element, true);
    }),
  );
}

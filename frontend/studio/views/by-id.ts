/** The element with `id`; a missing one is a fault of the page's markup, so it throws. */
export function byId<T extends HTMLElement = HTMLElement>(doc: Pick<Document, 'getElementById'>, id: string): T {
  const el = doc.getElementById(id);
  if (!el) throw new Error(`The page has no #${id}`);
  return el as T;
}

// The last piece of the page's start: the stored layout and the hover-hint setting are applied,
// and the layout, about and notices dialogs and the page's links are wired.
import type { Invoke } from '../../bridge/invoke';
import { wireLayoutDialogs } from './layout-dialogs';
import { autoNeckQuery, findLayoutControls, startLayoutSettings, type LayoutStorage, type NeckQuery } from './layout-settings';
import { wireNoticeLinks, type NoticeLinkDependencies } from './notice-links';
import { createTooltips } from './tooltips';
import { byId } from '../views/by-id';

export interface LayoutStartDependencies {
  doc: Document;
  storage: LayoutStorage | null;
  matchMedia(query: string): NeckQuery;
  invoke: Invoke;
  fetch: NoticeLinkDependencies['fetch'];
}

export interface LayoutPiece {
  dispose(): void;
}

export function startLayout({ doc, storage, matchMedia, invoke, fetch }: LayoutStartDependencies): LayoutPiece {
  const tooltips = createTooltips(doc);
  const layout = startLayoutSettings({
    controls: findLayoutControls(doc),
    target: { studio: byId(doc, 'studio'), root: doc.documentElement, setTooltips: tooltips.setTooltips },
    storage,
    neckQuery: matchMedia(autoNeckQuery),
  });
  const dialogs = wireLayoutDialogs(doc);
  const links = wireNoticeLinks({ doc, invoke, fetch });
  return {
    dispose() {
      links.dispose();
      dialogs.dispose();
      layout.dispose();
      tooltips.dispose();
    },
  };
}

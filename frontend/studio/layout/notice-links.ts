// The page's links: the two licence notices open in the notices dialog, the product's own web and
// mail links go to the host's `open_external` (the page itself never navigates away), and every
// other link behaves as a normal link.
import externalLinks from '../../model/external-links.json';
import type { Invoke } from '../../bridge/invoke';
import { pickText, setPlainText, type TextPair } from '../../text/text';
import { byId } from '../views/by-id';

const noticeFiles = ['./signalsmith-stretch-license.txt', './dsp-licenses.txt'];

const stretchNoticeHeading = 'Signalsmith Stretch - MIT License';
const dspNoticeHeading: TextPair = ['Noty licencyjne velkor-dsp', 'velkor-dsp Third-Party Notices'];
const noticeLoading: TextPair = ['Wczytuję…', 'Loading…'];
const noticeFailed: TextPair = ['Nie udało się odczytać pliku licencji.', 'Could not read license file.'];

/**
 * The page's looser test of the product's own links (letters in any case); the host repeats it with
 * exact letters and refuses the rest.
 */
export function isProductLink(address: string): boolean {
  const url = address.toLowerCase();
  const origin = externalLinks.siteOrigin.toLowerCase();
  return (
    url === origin ||
    url.startsWith(`${origin}/`) ||
    url === externalLinks.contactMailbox.toLowerCase() ||
    url === externalLinks.supportMailbox.toLowerCase()
  );
}

export interface NoticeLinkDependencies {
  doc: Document;
  invoke: Invoke;
  fetch: (url: string, init: { signal: AbortSignal }) => Promise<Pick<Response, 'ok' | 'text'>>;
}

export interface NoticeLinks {
  dispose(): void;
}

/** Listens to clicks on the whole document. */
export function wireNoticeLinks({ doc, invoke, fetch }: NoticeLinkDependencies): NoticeLinks {
  const panel = byId<HTMLDialogElement>(doc, 'notice-panel');
  const heading = byId(doc, 'notice-heading');
  const content = byId(doc, 'notice-content');

  // Two notice links clicked in quick succession: only the latest click's file may fill the dialog,
  // whichever fetch finishes last.
  let request = 0;
  let pending: AbortController | null = null;

  const showNotice = async (href: string, address: string) => {
    const current = ++request;
    pending?.abort();
    const controller = new AbortController();
    pending = controller;
    setPlainText(heading, href.toLowerCase().includes('signalsmith') ? stretchNoticeHeading : pickText(dspNoticeHeading));
    setPlainText(content, pickText(noticeLoading));
    if (!panel.open) panel.showModal();
    let text: string;
    try {
      const response = await fetch(address, { signal: controller.signal });
      if (!response.ok) throw new Error('notice not served');
      text = await response.text();
    } catch {
      text = pickText(noticeFailed);
    }
    if (current !== request) return;
    pending = null;
    setPlainText(content, text);
  };

  // The document-level click handler for links.
  const routeLinkClick = (event: MouseEvent) => {
    const target = event.target as Element | null;
    const link = target?.closest?.('a[href]') as HTMLAnchorElement | null;
    if (!link) return;
    const written = link.getAttribute('href') ?? '';
    if (noticeFiles.includes(written.toLowerCase())) {
      event.preventDefault();
      void showNotice(written, link.href);
    } else if (isProductLink(link.href)) {
      event.preventDefault();
      // A refused or failed opening leaves the link doing nothing.
      invoke('open_external', { url: link.href }).catch(() => {});
    }
  };

  doc.addEventListener('click', routeLinkClick);
  return {
    dispose() {
      pending?.abort();
      doc.removeEventListener('click', routeLinkClick);
    },
  };
}

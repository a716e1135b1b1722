// The layout and about dialogs: the header's layout button opens the layout dialog, "About
// VEL-KOR…" trades it for the about dialog and "← Layout" trades back, so only one of the two is
// open at a time. Each dialog's own close button closes it through its form.
import { byId } from '../views/by-id';

export interface LayoutDialogs {
  dispose(): void;
}

function showOnly(close: HTMLDialogElement, open: HTMLDialogElement): void {
  if (close.open) close.close();
  if (!open.open) open.showModal();
}

/** Wires the three buttons. */
export function wireLayoutDialogs(doc: Document): LayoutDialogs {
  const openLayout = byId(doc, 'open-layout');
  const openAbout = byId(doc, 'open-about');
  const backToLayout = byId(doc, 'back-to-layout');
  const layoutPanel = byId<HTMLDialogElement>(doc, 'layout-panel');
  const aboutPanel = byId<HTMLDialogElement>(doc, 'about-panel');

  const onOpenLayout = () => showOnly(aboutPanel, layoutPanel);
  const onOpenAbout = () => showOnly(layoutPanel, aboutPanel);
  openLayout.addEventListener('click', onOpenLayout);
  openAbout.addEventListener('click', onOpenAbout);
  backToLayout.addEventListener('click', onOpenLayout);
  return {
    dispose() {
      openLayout.removeEventListener('click', onOpenLayout);
      openAbout.removeEventListener('click', onOpenAbout);
      backToLayout.removeEventListener('click', onOpenLayout);
    },
  };
}

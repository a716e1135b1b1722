// The layout and about dialogs: the header's layout button opens the layout dialog, "About
// VEL-KOR…" trades it for the about dialog and "← Layout" trades back, so only one of the two is
// open at a time. Each dialog's own close button closes it through its form.

export interface LayoutDialogs {
  dispose(): void;
}

function showOnly(close: HTMLDialogElement, open: HTMLDialogElement): void {
  if (close.open) close.close();
  if (!open.open) open.showModal();
}

/** Wires the three buttons; returns null when the markup lacks one of the five elements. */
export function wireLayoutDialogs(doc: Document): LayoutDialogs | null {
  const openLayout = doc.getElementById('open-layout');
  const openAbout = doc.getElementById('open-about');
  const backToLayout = doc.getElementById('back-to-layout');
  const layoutPanel = doc.getElementById('layout-panel') as HTMLDialogElement | null;
  const aboutPanel = doc.getElementById('about-panel') as HTMLDialogElement | null;
  if (!openLayout || !openAbout || !backToLayout || !layoutPanel || !aboutPanel) return null;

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

// The keys and the mouse button that drive the transport from anywhere on the page: Space plays and
// pauses, G taps a beat and Escape ends a grid capture, and the right mouse button stops.

export interface TransportKeyActions {
  togglePlayback(): void;
  stopTransport(): void;
  /** True while a beat grid is being tapped in. */
  capturing(): boolean;
  endGridCapture(): void;
  /** A tap at the playhead's position. */
  tapBeat(): void;
}

/** Sliders where Space still means play and pause: they take no typed text. */
const spaceSliders = new Set(['seek', 'overview-seek', 'master-tempo']);
const textInputTypes = new Set(['text', 'number', 'search']);

function isSpace(event: KeyboardEvent): boolean {
  return (event.code === 'Space' || event.key === ' ') && !event.ctrlKey && !event.altKey && !event.metaKey;
}

/** Where the focus is, Space belongs to the element: typing, following a link, a form field. */
export function spaceBelongsTo(focused: Element | null): boolean {
  if (!focused) return false;
  const tag = focused.tagName;
  if (tag === 'TEXTAREA' || tag === 'A') return true;
  return tag === 'INPUT' && !spaceSliders.has(focused.id);
}

/** Where the page keeps the browser's own context menu: dialogs, text fields and links. */
export function keepsContextMenu(target: Element | null): boolean {
  if (!target) return false;
  if (target.closest('dialog[open], textarea, a[href]')) return true;
  const input = target.closest('input');
  return input !== null && textInputTypes.has(input.type);
}

function isEnabled(doc: Document, id: string): boolean {
  const element = doc.getElementById(id) as HTMLButtonElement | null;
  return element !== null && !element.disabled;
}

/** Installs the handlers on the window (capture phase, ahead of every other handler); returns the remover. */
export function bindTransportKeys(
  win: Pick<Window, 'addEventListener' | 'removeEventListener'>,
  doc: Document,
  actions: TransportKeyActions,
): () => void {
  const onSpace = (event: KeyboardEvent) => {
    if (!isSpace(event) || spaceBelongsTo(doc.activeElement)) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.type === 'keydown' && !event.repeat && isEnabled(doc, 'play')) actions.togglePlayback();
  };
  const onCaptureKey = (event: KeyboardEvent) => {
    if (!actions.capturing() || doc.querySelector('dialog[open]')) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      actions.endGridCapture();
    } else if ((event.key === 'g' || event.key === 'G') && !event.ctrlKey && !event.altKey && !event.metaKey && !event.repeat) {
      event.preventDefault();
      actions.tapBeat();
    }
  };
  const onContextMenu = (event: MouseEvent) => {
    const target = event.target as Element | null;
    if (keepsContextMenu(target && 'closest' in target ? target : null)) return;
    event.preventDefault();
    if (isEnabled(doc, 'tracks-stop')) actions.stopTransport();
  };
  win.addEventListener('keydown', onSpace, true);
  win.addEventListener('keyup', onSpace, true);
  win.addEventListener('keydown', onCaptureKey);
  win.addEventListener('contextmenu', onContextMenu);
  return () => {
    win.removeEventListener('keydown', onSpace, true);
    win.removeEventListener('keyup', onSpace, true);
    win.removeEventListener('keydown', onCaptureKey);
    win.removeEventListener('contextmenu', onContextMenu);
  };
}

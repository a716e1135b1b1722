// Writes one status line of the page: a plain text stays as written, a [Polish, English] pair
// follows later language switches.
import { bindText, setPlainText, type TextPair } from './text';

export function showStatus(element: Element, text: string | TextPair, isError = false): void {
  if (typeof text === 'string') setPlainText(element, text);
  else bindText(element, text);
  if (isError) element.setAttribute('data-error', '');
  else element.removeAttribute('data-error');
  element.removeAttribute('data-ready');
}

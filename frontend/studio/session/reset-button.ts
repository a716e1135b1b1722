// The emblem button: back to the demo phrase. Loaded work is only thrown away when the user agrees.
import { pickText, type TextPair } from '../../text/text';
import type { Studio } from '../studio';

export const resetQuestion: TextPair = [
  'Przywrócić frazę demo i wyczyścić wczytane ścieżki?',
  'Restore the demo phrase and clear loaded tracks?',
];

export function bindResetButton(
  doc: Document,
  studio: Pick<Studio, 'session' | 'loadDemo'>,
  confirm: (question: string) => boolean,
): () => void {
  const reset = doc.getElementById('reset');
  const play = doc.getElementById('play');
  const onClick = () => {
    const asked = !studio.session.demo || studio.session.separation !== undefined;
    if (asked && !confirm(pickText(resetQuestion))) return;
    studio.loadDemo();
    play?.focus({ preventScroll: true });
  };
  reset?.addEventListener('click', onClick);
  return () => reset?.removeEventListener('click', onClick);
}

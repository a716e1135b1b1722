// The host loads the page again with "?recovered=1" when the page's process ended unexpectedly
// (an engine crash would otherwise leave a blank window); the page then says what happened.
import { showStatus } from '../../text/show-status';
import type { TextPair } from '../../text/text';

export const recoveredText: TextPair = [
  'Okno studia uległo awarii i zostało wczytane ponownie. Niezapisane zmiany zostały utracone.',
  'The studio page stopped unexpectedly and was reloaded. Unsaved changes were lost.',
];

/** Shows the notice in `status` when the page address says the host recovered it; true when shown. */
export function showRecoveryNotice(search: string, status: Element | null): boolean {
  if (status === null || new URLSearchParams(search).get('recovered') !== '1') return false;
  showStatus(status, recoveredText, true);
  return true;
}

// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { showRecoveryNotice } from './recovery-notice';
import { showStatus } from '../../text/show-status';
import { setLanguage } from '../../text/text';

describe('showRecoveryNotice', () => {
  it.each([
    ['?recovered=1', true],
    ['?lang=pl&recovered=1', true],
    ['', false],
    ['?recovered=0', false],
  ])('for %j shows the notice: %s', (search, shown) => {
    setLanguage('en');
    const status = document.createElement('p');
    expect(showRecoveryNotice(search, status)).toBe(shown);
    expect(status.textContent).toBe(shown ? 'The studio page stopped unexpectedly and was reloaded. Unsaved changes were lost.' : '');
    expect(status.hasAttribute('data-error')).toBe(shown);
  });

  it('follows a language switch', () => {
    setLanguage('en');
    const status = document.createElement('p');
    showRecoveryNotice('?recovered=1', status);
    setLanguage('pl');
    expect(status.textContent).toBe('Okno studia uległo awarii i zostało wczytane ponownie. Niezapisane zmiany zostały utracone.');
    setLanguage('en');
  });

  it('does nothing without a status element', () => {
    expect(showRecoveryNotice('?recovered=1', null)).toBe(false);
  });
});

describe('showStatus', () => {
  it('writes plain text that no longer follows the language, clearing the error and ready marks', () => {
    setLanguage('en');
    const status = document.createElement('p');
    showStatus(status, ['Gotowe.', 'Ready.'], true);
    status.setAttribute('data-ready', '');
    showStatus(status, 'bass.wav');
    setLanguage('pl');
    expect(status.textContent).toBe('bass.wav');
    expect([status.hasAttribute('data-error'), status.hasAttribute('data-ready')]).toEqual([false, false]);
    setLanguage('en');
  });
});

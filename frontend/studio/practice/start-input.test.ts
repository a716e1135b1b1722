// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { startTestStudio } from '../../testing/studio-test-services';
import { setLanguage } from '../../text/text';

afterEach(() => {
  document.body.innerHTML = '';
});

const $ = (id: string) => document.getElementById(id)!;

describe('the audio input in the studio', () => {
  it('Record on a page that cannot capture says so and stays off, in the current language', async () => {
    setLanguage('en');
    startTestStudio();
    expect($('input-toggle').textContent).toBe('Record');
    expect($('take-message').textContent).toBe('Press Record to capture played notes');
    $('tuner-toggle').click();
    await Promise.resolve();
    expect($('input-status').textContent).toBe('Audio input requires HTTPS or localhost and a compatible browser.');
    expect($('input-status').hasAttribute('data-error')).toBe(true);
    expect($('tuner-toggle').getAttribute('aria-pressed')).toBe('false');
    expect($('tuner-cents').textContent).toBe('Check Audio');
    setLanguage('pl');
    expect($('input-status').textContent).toBe('Wejście audio wymaga HTTPS albo lokalnego adresu oraz zgodnej przeglądarki.');
    expect($('tuner-toggle').getAttribute('aria-label')).toBe('Nagrywaj');
    setLanguage('en');
  });

  it('the log button opens the practice log with its empty text', () => {
    startTestStudio();
    $('open-practice').click();
    expect(($('practice-panel') as HTMLDialogElement).open).toBe(true);
    expect($('practice-empty').hidden).toBe(false);
    expect($('practice-history').hidden).toBe(true);
  });
});

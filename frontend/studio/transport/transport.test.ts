// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { startTestStudio } from '../../testing/studio-test-services';
import { pointer } from '../../testing/test-support';

afterEach(() => {
  document.body.innerHTML = '';
});

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function slide(slider: HTMLInputElement, value: number): void {
  slider.value = String(value);
  slider.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('transport', () => {
  it('Stop goes back to the start mark, a second Stop to the start; Play in between clears it', () => {
    const { studio, player } = startTestStudio();
    slide($('seek'), 3);
    studio.session.locator = 2;
    $('tracks-stop').click();
    expect(player.currentTime).toBe(2);
    $('tracks-stop').click();
    expect(player.currentTime).toBe(0);
    player.currentTime = 5;
    $('tracks-stop').click();
    expect(player.currentTime).toBe(0);
    $('play').click();
    expect(studio.session.stoppedAtLocator).toBe(false);
    $('tracks-stop').click();
    expect(player.currentTime).toBe(2);
    expect(player.paused).toBe(true);
  });

  it('Play after the end starts again at 0', () => {
    const { player } = startTestStudio();
    player.currentTime = 8;
    player.ended = true;
    $('tracks-play').click();
    expect(player.currentTime).toBe(0);
    expect(player.paused).toBe(false);
  });

  it('shows the play state on both buttons and reports a failed play', async () => {
    const { player } = startTestStudio();
    player.playResult = () => Promise.reject(new Error('no output'));
    $('play').click();
    expect($('play').hasAttribute('data-playing')).toBe(true);
    expect($('tracks-play').getAttribute('aria-label')).toBe('Pause tracks');
    expect($('play').title).toBe('Pause playback (Space key)');
    await settle();
    expect($('import-status').textContent).toBe('Could not play this track.');
    $('play').click();
    expect($('play').hasAttribute('data-playing')).toBe(false);
    expect($('play').getAttribute('aria-label')).toBe('Play');
    player.dispatchEvent(new Event('error'));
    expect($('import-status').textContent).toBe('This browser cannot play the track.');
  });

  it.each([
    ['seek', 'mouse', true],
    ['overview-seek', 'mouse', true],
    ['seek', 'touch', false],
  ])('a %s press on #%s', (id, pointerType, scrubs) => {
    const { studio, player, services } = startTestStudio();
    const win = services.win as unknown as EventTarget;
    const slider = $<HTMLInputElement>(id);
    slider.value = '3';
    slider.dispatchEvent(pointer('pointerdown', 0, 0, { pointerType }));
    // A mouse press plays from the pressed point while held; a touch only seeks.
    expect(player.paused).toBe(!scrubs);
    slide(slider, 4.5);
    expect(player.currentTime).toBe(4.5);
    expect(studio.session.locator).toBe(4.5);
    win.dispatchEvent(pointer('pointerup', 0, 0, { pointerType }));
    expect(player.paused).toBe(true);
    expect(player.currentTime).toBe(4.5);
    expect(studio.session.scrubResume).toBeUndefined();
    // The keyboard seeks without moving the start mark.
    slide(slider, 6);
    expect(player.currentTime).toBe(6);
    expect(studio.session.locator).toBe(4.5);
  });

  it('a scrub that started while playing keeps playing on release', () => {
    const { player, services } = startTestStudio();
    $('play').click();
    $<HTMLInputElement>('seek').dispatchEvent(pointer('pointerdown', 0));
    (services.win as unknown as EventTarget).dispatchEvent(new Event('blur'));
    expect(player.paused).toBe(false);
  });
});

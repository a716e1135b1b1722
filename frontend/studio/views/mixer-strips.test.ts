// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { defaultMixer, mixerChannels, type MixerState } from '../../model/mixer-state';
import { bindMixerButtons, renderMixerStrips } from './mixer-strips';

function buildStrips(): void {
  document.body.innerHTML = mixerChannels
    .map((s) => `<div id="${s}-strip"><button id="${s}-solo">S</button><button id="${s}-mute">M</button></div>`)
    .join('');
}

describe('mixer keys', () => {
  it('turns clicks into state transitions and stops after detaching', () => {
    buildStrips();
    let state = defaultMixer();
    const detach = bindMixerButtons((change) => { state = change(state); }, document);
    const click = (id: string) => (document.getElementById(id) as HTMLButtonElement).click();
    click('bass-solo');
    expect(state.solo).toBe('bass');
    click('backing-solo');
    expect(state.solo).toBe('backing');
    click('input-mute');
    expect(state.input).toBe(false);
    click('input-solo');
    click('input-mute');
    expect([state.solo, state.input]).toEqual([undefined, true]);
    detach();
    detach();
    click('bass-mute');
    expect(state.bass).toBe(false);
  });

  it('renders pressed keys, disabled keys and silent strips', () => {
    buildStrips();
    const state: MixerState = { ...defaultMixer(), bass: true, solo: 'bass' };
    renderMixerStrips(state, { backing: true, bass: true, input: false }, false, document);
    const el = (id: string) => document.getElementById(id) as HTMLButtonElement;
    expect(mixerChannels.map((s) => el(`${s}-solo`).getAttribute('aria-pressed'))).toEqual(['false', 'true', 'false']);
    expect(mixerChannels.map((s) => el(`${s}-mute`).getAttribute('aria-pressed'))).toEqual(['false', 'true', 'true']);
    expect(mixerChannels.map((s) => el(`${s}-solo`).disabled)).toEqual([false, false, true]);
    expect(mixerChannels.map((s) => el(`${s}-strip`).hasAttribute('data-silent'))).toEqual([true, false, true]);

    renderMixerStrips(defaultMixer(), { backing: true, bass: true, input: true }, true, document);
    expect(mixerChannels.flatMap((s) => [el(`${s}-solo`).disabled, el(`${s}-mute`).disabled])).toEqual(Array(6).fill(true));
    expect(mixerChannels.map((s) => el(`${s}-strip`).hasAttribute('data-silent'))).toEqual([false, false, true]);
  });
});

// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import {
  bindMixerButtons,
  dbToGain,
  defaultMixer,
  isAudible,
  mixerChannels,
  pressMute,
  pressSolo,
  renderMixerStrips,
  type MixerChannel,
  type MixerState,
} from './mixer-state';

type Click = `${MixerChannel}-${'solo' | 'mute'}`;

function press(state: MixerState, click: Click): MixerState {
  const [strip, key] = click.split('-') as [MixerChannel, 'solo' | 'mute'];
  return key === 'solo' ? pressSolo(state, strip) : pressMute(state, strip);
}

const audible = (state: MixerState) => mixerChannels.filter((s) => isAudible(state, s));

describe('mixer record', () => {
  it('starts with backing and bass heard, the input silent and the kick out', () => {
    const state = defaultMixer();
    expect(state).toEqual({
      backing: false, bass: false, input: true, backingReduced: false, kickMuted: true,
      kickTrim: 0, backingTrim: 0, bassTrim: 0, inputTrim: 0,
    });
    expect('solo' in state).toBe(false);
    expect(audible(state)).toEqual(['backing', 'bass']);
    expect(defaultMixer()).not.toBe(defaultMixer());
  });

  it.each([
    [0, 1],
    [-24, 0.0630957],
    [9, 2.8183829],
    [-6, 0.5011872],
  ])('dbToGain(%d) = %f', (db, gain) => {
    if (db === 0) expect(dbToGain(db)).toBe(1);
    else expect(dbToGain(db)).toBeCloseTo(gain, 6);
  });

  // Click sequences from the default record: the solo, the mute flags and who is heard.
  const sequences: [string, Click[], Partial<MixerState> & { solo?: MixerChannel }, MixerChannel[]][] = [
    ['solo bass', ['bass-solo'], { solo: 'bass' }, ['bass']],
    ['solo bass twice releases it', ['bass-solo', 'bass-solo'], { solo: undefined }, ['backing', 'bass']],
    ['solo moves to the backing', ['bass-solo', 'backing-solo'], { solo: 'backing' }, ['backing']],
    ['a muted soloed bass is heard alone', ['bass-mute', 'bass-solo'], { bass: true, solo: 'bass' }, ['bass']],
    ['muting a soloed bass keeps the solo', ['bass-solo', 'bass-mute'], { bass: true, solo: 'bass' }, ['bass']],
    ['muting a soloed backing keeps the solo', ['backing-solo', 'backing-mute'], { backing: true, solo: 'backing' }, ['backing']],
    ['solo input unmutes nothing but is heard', ['input-solo'], { input: true, solo: 'input' }, ['input']],
    ['muting a soloed input ends the solo, input stays muted', ['input-solo', 'input-mute'], { input: true, solo: undefined }, ['backing', 'bass']],
    ['muting a muted input while soloed still mutes', ['input-mute', 'input-solo', 'input-mute'], { input: true, solo: undefined }, ['backing', 'bass', ]],
    ['plain input mute unmutes it', ['input-mute'], { input: false }, ['backing', 'bass', 'input']],
    ['other strips muted while a solo is set stay silent after release', ['bass-solo', 'backing-mute', 'bass-solo'], { backing: true, solo: undefined }, ['bass']],
  ];
  it.each(sequences)('%s', (_name, clicks, expected, heard) => {
    const state = clicks.reduce(press, defaultMixer());
    for (const [key, value] of Object.entries(expected)) {
      if (value === undefined) expect(key in state).toBe(false);
      else expect(state[key as keyof MixerState]).toBe(value);
    }
    expect(audible(state)).toEqual(heard);
  });

  it('never changes the record it is given', () => {
    const state = { ...defaultMixer(), solo: 'input' as const };
    const copy = structuredClone(state);
    pressMute(state, 'input');
    pressSolo(state, 'input');
    pressMute(state, 'bass');
    expect(state).toEqual(copy);
  });
});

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

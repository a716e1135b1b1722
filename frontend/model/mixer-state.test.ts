import { describe, expect, it } from 'vitest';
import {
  dbToGain,
  defaultMixer,
  isAudible,
  mixerChannels,
  pressMute,
  pressSolo,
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

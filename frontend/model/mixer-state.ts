// The mixer record: mutes, solo, trims and the backing's kick switches, with the rules that say
// which strip is heard.

export type MixerChannel = 'backing' | 'bass' | 'input';

/** The strips, in the order they are shown and stored. */
export const mixerChannels: readonly MixerChannel[] = ['backing', 'bass', 'input'];

/** Trims are whole dB in this range (the knobs' range inputs enforce it). */
export const minTrimDb = -24;
export const maxTrimDb = 9;

export interface MixerState {
  /** The backing strip is muted. */
  backing: boolean;
  /** The bass strip is muted. */
  bass: boolean;
  /** The input strip's monitoring is muted. */
  input: boolean;
  /** The backing plays without bass instead of the full song. */
  backingReduced: boolean;
  /** The kick drum is taken out of the backing. */
  kickMuted: boolean;
  kickTrim: number;
  backingTrim: number;
  bassTrim: number;
  inputTrim: number;
  /** The soloed strip; absent when nothing is soloed. */
  solo?: MixerChannel;
}

export function defaultMixer(): MixerState {
  return {
    backing: false,
    bass: false,
    input: true,
    backingReduced: false,
    kickMuted: true,
    kickTrim: 0,
    backingTrim: 0,
    bassTrim: 0,
    inputTrim: 0,
  };
}

/** Linear amplitude factor of a level in dB. */
export function dbToGain(db: number): number {
  return 10 ** (db / 20);
}

/** A solo overrides every mute: the soloed strip is heard even when muted, all others are not. */
export function isAudible(state: MixerState, strip: MixerChannel): boolean {
  if (state.solo !== undefined) return state.solo === strip;
  return !state[strip];
}

function withoutSolo(state: MixerState): MixerState {
  const next = { ...state };
  delete next.solo;
  return next;
}

/** A press on a strip's solo key: a second press releases the solo, another strip's key moves it. */
export function pressSolo(state: MixerState, strip: MixerChannel): MixerState {
  return state.solo === strip ? withoutSolo(state) : { ...state, solo: strip };
}

/**
 * A press on a strip's mute key flips its mute flag and keeps the solo. Muting a soloed input is
 * the exception: it ends the solo and leaves the input muted, because the user who presses it
 * wants the monitoring off, which a plain flip of the (already set) flag would not give.
 */
export function pressMute(state: MixerState, strip: MixerChannel): MixerState {
  if (strip === 'input' && state.solo === 'input') return { ...withoutSolo(state), input: true };
  return { ...state, [strip]: !state[strip] };
}

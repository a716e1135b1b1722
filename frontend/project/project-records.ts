// The session records a project file stores that belong to other parts of the page (mixer, kick
// hits, loop, beat grid). Declared here with the shapes their owners give them so the container
// compiles on its own; the owners' modules replace these declarations when they land.

export type MixerChannel = 'backing' | 'bass' | 'input';

export interface MixerState {
  backing: boolean;
  bass: boolean;
  input: boolean;
  backingReduced: boolean;
  kickMuted: boolean;
  kickTrim: number;
  backingTrim: number;
  bassTrim: number;
  inputTrim: number;
  solo?: MixerChannel;
}

/** The mixer's nine keys in their stored order: five mute and switch flags, four trims. */
export const mixerFlagKeys = ['backing', 'bass', 'input', 'backingReduced', 'kickMuted'] as const;
export const mixerTrimKeys = ['kickTrim', 'backingTrim', 'bassTrim', 'inputTrim'] as const;

/** One kick-drum hit found in the bass track, in seconds. */
export interface KickHit {
  start: number;
  end: number;
}

export interface Loop {
  start: number;
  end: number;
  enabled: boolean;
}

export interface BeatGrid {
  anchorTime: number;
  beatSeconds: number;
  beatsPerBar: 4;
}

export type { NoteEdits, NoteFilterSettings, NoteFilterState } from '../studio/note-selection';

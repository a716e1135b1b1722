// The session records a project file stores that belong to other parts of the page (mixer, kick
// hits, loop, beat grid), gathered for the container's reader and writer.

export type { MixerChannel, MixerState } from '../model/mixer-state';
export type { KickHit } from '../model/kick-records';

/** The mixer's nine keys in their stored order: five mute and switch flags, four trims. */
export const mixerFlagKeys = ['backing', 'bass', 'input', 'backingReduced', 'kickMuted'] as const;
export const mixerTrimKeys = ['kickTrim', 'backingTrim', 'bassTrim', 'inputTrim'] as const;

export type { BeatGrid } from '../model/beat-grid';
export type { Loop } from '../model/loop';

export type { NoteEdits, NoteFilterSettings, NoteFilterState } from '../model/note-selection';

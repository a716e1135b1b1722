// The product's limits on what it takes in, shared by every way a track or project arrives.

/** 540 MiB: the largest audio file accepted, here and wherever a track's bytes arrive. */
export const maxAudioFileBytes = 566_231_040;

/** Twelve minutes and a 0.05 s tolerance: the longest track or project. */
export const longestTrackSeconds = 720.05;

// Sample indices from times: one rounding everywhere, so a time maps to the same sample in the
// player, the clip reader, the stem variants and the kick shaping.

/** Rounds to the nearest integer with halves up, as every sample index of the player does. */
export function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

// Records of the kick drum of a track: the hits the analysis finds and the averaged kick
// that the player synthesises or shapes from.

/** One kick hit in seconds; lists are sorted by start and never overlap. */
export interface KickHit {
  start: number;
  end: number;
}

/** One occurrence of the kick in the low band, at the pattern's sample rate. */
export interface KickMatch {
  /** Sample index at the pattern's `sampleRate`. */
  index: number;
  /** Normalised correlation with the template, -1..1; 1 for an occurrence added from an onset. */
  score: number;
  /** Least-squares gain of the template at that place, at least 0. */
  scale: number;
}

/** The averaged kick of a regular pattern and every place it occurs. */
export interface KickPattern {
  /** Not sorted: the reference's matches in time order, then added onsets, then gap fills. */
  hits: KickMatch[];
  /** Mean low-band kick waveform from its onset, 136 ms long. */
  averaged: Float32Array;
  /** Rate of the low band (about 1,000 Hz). */
  sampleRate: number;
}

/** The kick of a song, backing or kick stem; null stands for a track without a kick. */
export interface KickInfo {
  hits: KickHit[];
  pattern?: KickPattern;
  /** Median rise of the low-band RMS at the hits, 20 * log10 of an amplitude. */
  levelDb: number;
  /** This track's kick level relative to the pattern's template, 0.4..2.5; exactly 1 without a pattern. */
  calibration: number;
  /** The kick's pitch from the pattern's template, MIDI 28..48, when one was found. */
  kickMidi?: number;
}

// Records of the kick analysis: produced by the transcription worker, read by the player's
// kick shaping and stem variants, stored in project files.

/** One kick-drum hit, in seconds on the track's time line; `end` > `start`. */
export interface KickHit {
  start: number;
  end: number;
}

/** One occurrence of the kick template in the low band. */
export interface KickMatch {
  /** Sample index at the pattern's `sampleRate`. */
  index: number;
  /** Normalised correlation with the template, -1..1 (1 for an onset added without matching). */
  score: number;
  /** Least-squares gain of the template at that place, >= 0. */
  scale: number;
}

/** The averaged kick of a track and where it occurs. */
export interface KickPattern {
  /** Not sorted: the reference's matches, then added onsets, then gap fills. */
  hits: KickMatch[];
  /** The mean kick waveform of the low band, 136 ms long, starting at the onset. */
  averaged: Float32Array;
  /** The low band's rate (about 1,000 Hz). */
  sampleRate: number;
}

/** The kick of one track; a track without a kick has `null` instead. */
export interface KickInfo {
  /** Sorted, non-overlapping, none longer than 0.14 s. */
  hits: KickHit[];
  pattern?: KickPattern;
  /** Median rise of the low-band RMS at the hits, in dB. */
  levelDb: number;
  /** This track's kick level relative to the pattern's template, 0.4..2.5; exactly 1 without a pattern. */
  calibration: number;
  /** The kick's pitch, MIDI 28..48, when a pattern gave one. */
  kickMidi?: number;
}

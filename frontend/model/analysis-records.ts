// The analysis of one bass track: every stretch of steady pitch with its measurements, and the
// track's reference levels. The transcription worker fills these records, the note selection reads
// them, the session keeps them as the basis of every re-filtering and project files store them.

/** Where the bass track came from. Only "dsp" changes a rule; "ai" is read from files and treated as "stem". */
export type AnalysisSource = 'stem' | 'dsp' | 'ai';

/** The quietest level any dB value takes: 10 * log10(1e-12), i.e. silence. */
export const dbFloor = -120;

/**
 * One stretch of the bass track on which the frame pitch held still (10 ms frames).
 * Every dB value is 10 * log10(max(1e-12, e)) of a mean-square energy e, so it is at least `dbFloor`;
 * percentiles are the element at floor((n - 1) * q) of the values sorted ascending.
 */
export interface NoteCandidate {
  /** The stretch's frame pitch, 28..64. */
  midi: number;
  /** Seconds: first frame index * 0.01. */
  start: number;
  /** Seconds: end frame index * 0.01, clipped to the track duration; greater than `start`. */
  end: number;
  /** Median frame confidence of the stretch, 0..1. */
  confidence: number;
  /** 70th percentile of the frame energies. */
  rmsDb: number;
  /** 70th percentile of the 35-150 Hz band energies. */
  lowDb: number;
  /** 70th percentile of the 180-500 Hz band energies. */
  midDb: number;
  /** 80th percentile of the 35-105 Hz band energies from 15 frames before to 15 frames after. */
  coreDb: number;
  /** Largest onset strength from 2 frames before the first frame to 3 frames after it, 0..1. */
  attack: number;
  /** Share of the energy that speaks for the octave below, 0..1. */
  octaveSupport: number;
  /** 78th percentile of the section signal from 150 frames before to 150 after; may be absent in older files. */
  sectionDb?: number;
  /** Largest kick-stem frame energy near the onset; only with a kick stem. */
  kickDb?: number;
  /** Mean frame energy from the 10th frame of the stretch to its end; only with a kick stem and a long enough stretch. */
  tailDb?: number;
}

/** The candidates of one bass track with their reference levels. */
export interface BassAnalysis {
  /** Format version, always 1. */
  version: 1;
  source: AnalysisSource;
  /** In time order, not overlapping. */
  candidates: NoteCandidate[];
  /** dB of the 90th percentile of the frame energies above 1e-6 (`dbFloor` when there are none). */
  rmsRef: number;
  /** The same for the 35-150 Hz band energies. */
  lowRef: number;
  /** The same for the 35-105 Hz band energies. */
  coreRef: number;
  /** dB of the 98th percentile of the kick stem's frame energies above 1e-7; only with such a kick stem. */
  kickRef?: number;
  /** The kick drum's pitch, 28..48, when it was found. */
  kickMidi?: number;
  /** The suggested register ceiling, 40..64; always set by the worker, optional in files. */
  suggestedMaxMidi?: number;
}

/** The fields of a `NoteCandidate` in their stored order (writers keep this order). */
export const noteCandidateFields = [
  'midi',
  'start',
  'end',
  'confidence',
  'rmsDb',
  'lowDb',
  'midDb',
  'coreDb',
  'attack',
  'octaveSupport',
  'sectionDb',
  'kickDb',
  'tailDb',
] as const satisfies readonly (keyof NoteCandidate)[];

/** The fields of a `BassAnalysis` in their stored order. */
export const bassAnalysisFields = [
  'version',
  'source',
  'candidates',
  'rmsRef',
  'lowRef',
  'coreRef',
  'kickRef',
  'kickMidi',
  'suggestedMaxMidi',
] as const satisfies readonly (keyof BassAnalysis)[];

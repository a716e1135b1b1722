// Messages between the page's transcription client and the transcription worker.
import type { AnalysisSource, BassAnalysis } from '../model/analysis-records';
import type { Note } from '../model/bass-model';
import type { KickHit, KickInfo } from '../model/kick-records';

/** An isolated bass track, optionally with the kick stem of the same song. */
export interface BassJob {
  /** One or two channels of equal length; moved to the worker, which may change them. */
  channels: Float32Array[];
  sampleRate: number;
  /** Absent means "stem"; only "dsp" changes any rule. */
  source?: AnalysisSource;
  /** One or two channels at the same rate; their length need not equal the bass's. */
  kickChannels?: Float32Array[];
}

/** A full song, backing track or kick stem: its kick, and with `peakBins` its bass-lane peaks and tempo. */
export interface InspectJob {
  channels: Float32Array[];
  sampleRate: number;
  inspectKick: true;
  peakBins?: number;
}

export type TranscribeJob = BassJob | InspectJob;

export interface TranscribeRequest {
  /** Positive, assigned by the client: 1, 2, 3, ... per page load. */
  id: number;
  job: TranscribeJob;
}

export interface BassJobResult {
  notes: Note[];
  /** The kick hits heard in the bass track itself. */
  kicks: KickHit[];
  analysis: BassAnalysis;
  /** Present only when a tempo was found. */
  bpm?: number;
}

export interface InspectResult {
  kick: KickInfo | null;
  /** `peakBins` values in 0..1, moved back to the page. */
  bassPeaks: Float32Array;
  bpm?: number;
}

/** A bass job's result; an inspect job's with `peakBins`, or its `KickInfo` (or null) alone without. */
export type TranscribeResult = BassJobResult | InspectResult | KickInfo | null;

export interface TranscribeDone {
  id: number;
  result: TranscribeResult;
}

/** Any failure: the id alone, with no `result` key. */
export interface TranscribeFailed {
  id: number;
}

export type TranscribeReply = TranscribeDone | TranscribeFailed;

// Messages between the transcription worker and its pitch-search helpers, over a message channel
// the page sets up between them when it starts the workers.
import type { PitchInput } from './analyse-bass';

/** Page to helper: its end of the channel to the transcription worker. */
export interface PitchHelperStart {
  pitchPort: MessagePort;
}

/** Page to the transcription worker: its ends of the channels to the helpers. */
export interface PitchHelpersAttach {
  pitchPorts: MessagePort[];
}

/**
 * Page to the transcription worker: the helper at `pitchHelperFailed` (its index among the attached
 * ports) has failed and been stopped; its ranges will never be answered.
 */
export interface PitchHelperFailed {
  pitchHelperFailed: number;
}

/** Transcription worker to helper: the frames `from` to `to` - 1 of one pitch search. */
export interface PitchRangeRequest {
  id: number;
  input: PitchInput;
  from: number;
  to: number;
}

/** Helper to transcription worker: the range's pitches, or the id alone when the search failed. */
export type PitchRangeReply = { id: number; pitch: Int16Array; confidence: Float32Array } | { id: number };

/** Helper to transcription worker, once, when the helper is listening. */
export interface PitchHelperReady {
  ready: true;
}

// The messages between the page and the MIDI bass-line worker, which reads a file off the page's
// thread: parsing a 2 MB file takes a few hundred milliseconds.
import type { TextPair } from '../text/text';

/** Read the bass line of the whole file `bytes` (transferred). */
export interface MidiLineRequest {
  type: 'read';
  id: number;
  bytes: ArrayBuffer;
}

/**
 * The line of request `id` as columns (notes as objects would cost the page more to receive
 * than to build), or the refusal the user sees.
 */
export type MidiLineReply =
  | { type: 'line'; id: number; midi: Uint8Array; start: Float64Array; end: Float64Array; duration: number; bpm?: number }
  | { type: 'refused'; id: number; text: TextPair };

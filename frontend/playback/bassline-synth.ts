// A plain synthesised bass voice for bass lines that exist only as notes (the demo phrase, an
// imported MIDI line, an edited transcription), so they can be heard and played along with.

import { roundHalfUp } from '../dsp/round-half-up';

/** A bass note: MIDI number and its span in seconds. */
export interface SynthNote {
  midi: number;
  start: number;
  end: number;
}

/** The phrase shown at start-up: an E minor walk over the four strings and back. */
export const demoPhrase: readonly Readonly<SynthNote>[] = [
  { midi: 28, start: 0, end: 0.58 },
  { midi: 31, start: 0.68, end: 1.04 },
  { midi: 33, start: 1.12, end: 1.48 },
  { midi: 35, start: 1.6, end: 2.24 },
  { midi: 38, start: 2.48, end: 2.88 },
  { midi: 40, start: 2.96, end: 3.32 },
  { midi: 43, start: 3.44, end: 3.92 },
  { midi: 40, start: 4, end: 4.6 },
  { midi: 38, start: 4.8, end: 5.15 },
  { midi: 35, start: 5.24, end: 5.68 },
  { midi: 33, start: 5.84, end: 6.36 },
  { midi: 28, start: 6.64, end: 7.75 },
];

const attackSeconds = 0.012;
const releaseSeconds = 0.035;
const decayPerSecond = 2.2;

/**
 * `duration` seconds of the notes at `rate`. Each note restarts its phase and replaces (does not
 * add to) what earlier notes wrote, so overlapping notes never sum past full scale.
 */
export function renderBassline(notes: readonly Readonly<SynthNote>[], duration: number, rate = 16000): Float32Array {
  const out = new Float32Array(Math.max(0, roundHalfUp(duration * rate)));
  renderBasslineRange(out, notes, rate, 0, out.length);
  return out;
}

/**
 * Renders samples `from` up to, not including, `to` of the line into `out` (which already holds the
 * rest of it): the same values a whole render gives there, so a note edit redraws only its spans.
 */
export function renderBasslineRange(
  out: Float32Array,
  notes: readonly Readonly<SynthNote>[],
  rate: number,
  from: number,
  to: number,
): void {
  const length = out.length;
  out.fill(0, from, to);
  for (const note of notes) {
    const k0 = roundHalfUp(note.start * rate);
    const k1 = Math.min(roundHalfUp(note.end * rate), length);
    const last = Math.min(k1, to);
    // A range after a note edit touches a note or two of the line.
    if (last <= from || k0 >= last) continue;
    const frequency = 440 * 2 ** ((note.midi - 69) / 12);
    for (let k = Math.max(0, k0, from); k < last; k++) {
      const t = (k - k0) / rate;
      const phase = 2 * Math.PI * frequency * t;
      const envelope =
        Math.min(1, t / attackSeconds, (k1 - k) / (rate * releaseSeconds)) * Math.exp(-decayPerSecond * t);
      out[k] = envelope * (0.55 * Math.sin(phase) + 0.28 * Math.sin(2 * phase) + 0.12 * Math.sin(3 * phase));
    }
  }
}

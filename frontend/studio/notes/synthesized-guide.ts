// The bass track of a session that exists only as notes (the demo phrase, an imported MIDI line,
// a line edited by hand): the notes rendered by the bass-line synth, as a WAV clip for the player's
// media fallback and the project file, and a reader over the rendered signal for the player.
import { encodeWavPcm16 } from '../../dsp/wav-writer';
import type { Note } from '../../model/bass-model';
import { renderBassline } from '../../playback/bassline-synth';
import type { ClipReader } from '../../playback/clip-reader';
import type { BufferFactory } from '../../playback/stem-variants';

export const guideRate = 16000;

export interface SynthesizedGuide {
  clip: Blob;
  /** The samples `clip` holds. */
  signal: Float32Array<ArrayBuffer>;
  /** Absent where the page has no Web Audio (the media element plays the clip). */
  playClip?: ClipReader;
}

/**
 * Samples floor(start × rate) up to floor(end × rate) of `signal`, clamped to it. The player reads
 * past a line that ends before the song (a MIDI line under a longer mix), so a range beyond the
 * signal gives one silent frame: the engine refuses a buffer of no frames.
 */
export function signalReader(signal: Float32Array<ArrayBuffer>, rate: number, createBuffer: BufferFactory): ClipReader {
  const n = signal.length;
  const index = (t: number) => (Number.isFinite(t) ? Math.min(n, Math.max(0, Math.floor(t * rate))) : t > 0 ? n : 0);
  return {
    read(startSeconds, endSeconds) {
      const i0 = index(startSeconds);
      const i1 = Math.max(i0, index(endSeconds));
      const buffer = createBuffer(1, Math.max(1, i1 - i0), rate);
      if (i1 > i0) buffer.copyToChannel(signal.subarray(i0, i1), 0);
      return Promise.resolve(buffer);
    },
  };
}

export function synthesizeGuide(notes: readonly Note[], duration: number, createBuffer?: BufferFactory): SynthesizedGuide {
  const signal = renderBassline(notes, duration, guideRate) as Float32Array<ArrayBuffer>;
  const clip = new Blob([encodeWavPcm16([signal], guideRate)], { type: 'audio/wav' });
  return createBuffer ? { clip, signal, playClip: signalReader(signal, guideRate, createBuffer) } : { clip, signal };
}

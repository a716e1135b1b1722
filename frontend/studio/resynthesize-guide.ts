// A synthesized guide after a note edit. Each sample of the rendered line belongs to at most one
// note, so only the spans of the notes that changed are rendered again, into the kept samples, and
// the new clip is the old one's bytes with those spans replaced (Blob slices share, not copy).
import { renderBasslineRange } from '../playback/bassline-synth';
import type { BufferFactory } from '../playback/stem-variants';
import { pcm16Bytes, wavHeaderBytes } from '../dsp/wav-writer';
import { roundHalfUp } from '../dsp/round-half-up';
import type { Note } from '../model/bass-model';
import type { GuideTrack } from './session-state';
import { guideRate, signalReader, synthesizeGuide } from './synthesized-guide';

/** Sample ranges [from, to) covering the notes, sorted and merged. */
function spansOf(notes: readonly Note[], length: number): [number, number][] {
  const spans = notes
    .map((note): [number, number] => [Math.max(0, roundHalfUp(note.start * guideRate)), Math.min(length, roundHalfUp(note.end * guideRate))])
    .filter(([from, to]) => from < to)
    .sort((a, b) => a[0] - b[0]);
  const merged: [number, number][] = [];
  for (const span of spans) {
    const last = merged.at(-1);
    if (last && span[0] <= last[1]) last[1] = Math.max(last[1], span[1]);
    else merged.push([...span]);
  }
  return merged;
}

/**
 * The guide of `notes` over `duration` seconds, where `changed` holds the notes that were removed or
 * added since `previous` was rendered. Without a kept rendering of the same length, renders it all.
 * The guide keeps `notes` itself: a note list is replaced on an edit, never changed in place.
 */
export function resynthesizedGuide(
  previous: GuideTrack | undefined,
  notes: Note[],
  duration: number,
  changed: readonly Note[],
  createBuffer?: BufferFactory,
): GuideTrack {
  const base = { notes, duration, kicks: [], synthesized: true };
  const signal = previous?.signal;
  const length = roundHalfUp(duration * guideRate);
  // The clip holds exactly the signal's samples, so the signal's length stands for the clip's:
  // the engine answers a Blob's size by a synchronous call to another process, a few milliseconds.
  if (!signal || signal.length !== length) {
    return { ...base, ...synthesizeGuide(notes, duration, createBuffer) };
  }
  const parts: BlobPart[] = [previous.clip.slice(0, wavHeaderBytes)];
  let done = 0;
  for (const [from, to] of spansOf(changed, length)) {
    renderBasslineRange(signal, notes, guideRate, from, to);
    parts.push(previous.clip.slice(wavHeaderBytes + 2 * done, wavHeaderBytes + 2 * from), pcm16Bytes(signal.subarray(from, to)));
    done = to;
  }
  parts.push(previous.clip.slice(wavHeaderBytes + 2 * done));
  const clip = new Blob(parts, { type: 'audio/wav' });
  return { ...base, clip, signal, ...(createBuffer ? { playClip: signalReader(signal, guideRate, createBuffer) } : {}) };
}

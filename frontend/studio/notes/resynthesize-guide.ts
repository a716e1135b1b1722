// A synthesized guide after a note edit. Each sample of the rendered line belongs to at most one
// note, so only the spans of the notes that changed are rendered again, into the kept samples, and
// the new clip is the old one's bytes with those spans replaced (Blob slices share, not copy).
// Where the page plays through Web Audio the player reads the samples, not the clip: the clip is
// then put together only when something reads it (a project save), from the last clip built and
// every span rendered since, so a note save makes no Blob at all.
import { renderBasslineRange } from '../../playback/bassline-synth';
import type { BufferFactory } from '../../playback/stem-variants';
import { pcm16Bytes, wavHeaderBytes } from '../../dsp/wav-writer';
import { roundHalfUp } from '../../dsp/round-half-up';
import type { Note } from '../../model/bass-model';
import type { GuideTrack } from '../session/session-state';
import { guideRate, signalReader, synthesizeGuide } from './synthesized-guide';

type Span = [number, number];

/** Sample ranges [from, to) covering the spans, sorted and merged. */
function merged(spans: readonly Span[]): Span[] {
  const out: Span[] = [];
  for (const span of [...spans].sort((a, b) => a[0] - b[0])) {
    const last = out.at(-1);
    if (last && span[0] <= last[1]) last[1] = Math.max(last[1], span[1]);
    else out.push([...span]);
  }
  return out;
}

/** Sample ranges [from, to) covering the notes, sorted and merged. */
function spansOf(notes: readonly Note[], length: number): Span[] {
  return merged(
    notes
      .map((note): Span => [Math.max(0, roundHalfUp(note.start * guideRate)), Math.min(length, roundHalfUp(note.end * guideRate))])
      .filter(([from, to]) => from < to),
  );
}

/** `base` (a clip of `signal`'s length) with the samples of `spans` taken from `signal`. */
function patchedClip(base: Blob, signal: Float32Array, spans: readonly Span[]): Blob {
  const parts: BlobPart[] = [base.slice(0, wavHeaderBytes)];
  let done = 0;
  for (const [from, to] of spans) {
    parts.push(base.slice(wavHeaderBytes + 2 * done, wavHeaderBytes + 2 * from), pcm16Bytes(signal.subarray(from, to)));
    done = to;
  }
  parts.push(base.slice(wavHeaderBytes + 2 * done));
  return new Blob(parts, { type: 'audio/wav' });
}

/** The clips of guides not read yet: the last clip built and the spans rendered since. */
const unbuiltClips = new WeakMap<GuideTrack, { base: Blob; spans: Span[] }>();

/**
 * The guide of `notes` over `duration` seconds, where `changed` holds the notes that were removed or
 * added since `previous` was rendered. Without a kept rendering of the same length, renders it all.
 * The guide keeps `notes` itself: a note list is replaced on an edit, never changed in place. The
 * rendering is kept too and changed by the next edit, which replaces this guide.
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
  const fresh = spansOf(changed, length);
  for (const [from, to] of fresh) renderBasslineRange(signal, notes, guideRate, from, to);
  const unbuilt = unbuiltClips.get(previous);
  const pending = unbuilt ? { base: unbuilt.base, spans: merged([...unbuilt.spans, ...fresh]) } : { base: previous.clip, spans: fresh };
  if (!createBuffer) return { ...base, clip: patchedClip(pending.base, signal, pending.spans), signal };
  let clip: Blob | undefined;
  const guide = {
    ...base,
    get clip(): Blob {
      if (!clip) {
        clip = patchedClip(pending.base, signal, pending.spans);
        unbuiltClips.delete(guide);
      }
      return clip;
    },
    signal,
    playClip: signalReader(signal, guideRate, createBuffer),
  };
  unbuiltClips.set(guide, pending);
  return guide;
}

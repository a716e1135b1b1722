import { describe, expect, it } from 'vitest';
import { encodeWavPcm16 } from '../dsp/wav-writer';
import type { Note } from '../model/bass-model';
import { resynthesizedGuide } from './resynthesize-guide';
import { synthesizeGuide } from './synthesized-guide';

const n = (midi: number, start: number, end: number): Note => ({ midi, start, end });
const line = [n(28, 0, 0.5), n(33, 0.5, 1.1), n(40, 1.3, 1.9), n(45, 2.5, 3)];

async function bytesOf(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

describe('resynthesizedGuide', () => {
  it.each([
    ['a pitch changed', [n(28, 0, 0.5), n(35, 0.5, 1.1), n(40, 1.3, 1.9), n(45, 2.5, 3)], [n(33, 0.5, 1.1), n(35, 0.5, 1.1)]],
    ['a note moved far', [n(28, 0, 0.5), n(40, 1.3, 1.9), n(45, 2.5, 3), n(33, 3.2, 3.9)], [n(33, 0.5, 1.1), n(33, 3.2, 3.9)]],
    ['a note deleted', [n(28, 0, 0.5), n(33, 0.5, 1.1), n(45, 2.5, 3)], [n(40, 1.3, 1.9)]],
    ['a note added touching two', [n(28, 0, 0.5), n(33, 0.5, 1.1), n(31, 1.1, 1.3), n(40, 1.3, 1.9), n(45, 2.5, 3)], [n(31, 1.1, 1.3)]],
    ['the last note cut at the end', [n(28, 0, 0.5), n(33, 0.5, 1.1), n(40, 1.3, 1.9), n(45, 2.5, 4)], [n(45, 2.5, 3), n(45, 2.5, 4)]],
  ])('after %s, gives the samples and clip of a whole render', async (_, notes, changed) => {
    const duration = 4;
    const previous = { notes: line, duration, kicks: [], synthesized: true, ...synthesizeGuide(line, duration) };
    const whole = synthesizeGuide(notes, duration);
    const patched = resynthesizedGuide(previous, notes, duration, changed);
    expect(patched.signal).toEqual(whole.signal);
    expect(await bytesOf(patched.clip)).toEqual(await bytesOf(whole.clip));
    expect(patched.clip.type).toBe('audio/wav');
    expect(patched.notes).toEqual(notes);
  });

  it('renders it all without a kept rendering of the same length', async () => {
    const previous = { notes: line, duration: 3.5, kicks: [], synthesized: true, ...synthesizeGuide(line, 3.5) };
    const patched = resynthesizedGuide(previous, line, 4, []);
    expect(await bytesOf(patched.clip)).toEqual(encodeWavPcm16([synthesizeGuide(line, 4).signal]));
    const { signal: _, ...withoutSignal } = previous;
    expect(resynthesizedGuide(withoutSignal, line, 3.5, []).signal).toEqual(previous.signal);
  });
});

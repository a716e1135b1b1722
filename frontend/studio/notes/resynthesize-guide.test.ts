import { describe, expect, it } from 'vitest';
import { encodeWavPcm16 } from '../../dsp/wav-writer';
import { FakeAudioBuffer } from '../../testing/fake-audio';
import type { Note } from '../../model/bass-model';
import { resynthesizedGuide } from './resynthesize-guide';
import { synthesizeGuide } from './synthesized-guide';

const n = (midi: number, start: number, end: number): Note => ({ midi, start, end });
const line = [n(28, 0, 0.5), n(33, 0.5, 1.1), n(40, 1.3, 1.9), n(45, 2.5, 3)];

const createBuffer = (channels: number, length: number, rate: number) => new FakeAudioBuffer(channels, length, rate) as unknown as AudioBuffer;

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

  it('builds the clip of a guide played through Web Audio only when read, from every edit since the last one built', async () => {
    const duration = 4;
    const first = { notes: line, duration, kicks: [], synthesized: true, ...synthesizeGuide(line, duration, createBuffer) };
    const original = first.clip;
    // The player reads the samples: a save must not touch the clip.
    first.clip = { slice: () => expect.unreachable('a Blob made on a save') } as unknown as Blob;
    const moved = [n(28, 0, 0.5), n(40, 1.3, 1.9), n(45, 2.5, 3), n(33, 3.2, 3.9)];
    const second = resynthesizedGuide(first, moved, duration, [n(33, 0.5, 1.1), n(33, 3.2, 3.9)], createBuffer);
    const pitched = [n(28, 0, 0.5), n(43, 1.3, 1.9), n(45, 2.5, 3), n(33, 3.2, 3.9)];
    first.clip = original;
    const unread = resynthesizedGuide(first, moved, duration, [n(33, 0.5, 1.1), n(33, 3.2, 3.9)], createBuffer);
    const third = resynthesizedGuide(unread, pitched, duration, [n(40, 1.3, 1.9), n(43, 1.3, 1.9)], createBuffer);
    expect(second.signal).toBe(first.signal);
    expect(await bytesOf(third.clip)).toEqual(await bytesOf(synthesizeGuide(pitched, duration).clip));
    // Once read, the clip is the one the next edit starts from.
    expect(third.clip).toBe(third.clip);
    const fourth = resynthesizedGuide(third, moved, duration, [n(43, 1.3, 1.9), n(40, 1.3, 1.9)], createBuffer);
    expect(await bytesOf(fourth.clip)).toEqual(await bytesOf(synthesizeGuide(moved, duration).clip));
  });

  it('renders it all without a kept rendering of the same length', async () => {
    const previous = { notes: line, duration: 3.5, kicks: [], synthesized: true, ...synthesizeGuide(line, 3.5) };
    const patched = resynthesizedGuide(previous, line, 4, []);
    expect(await bytesOf(patched.clip)).toEqual(encodeWavPcm16([synthesizeGuide(line, 4).signal]));
    const { signal: _, ...withoutSignal } = previous;
    expect(resynthesizedGuide(withoutSignal, line, 3.5, []).signal).toEqual(previous.signal);
  });
});

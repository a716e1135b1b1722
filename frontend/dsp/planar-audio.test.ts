import { describe, expect, it } from 'vitest';
import { PlanarAudio } from './planar-audio';

describe('PlanarAudio', () => {
  it('reads and writes its planes as an AudioBuffer does', () => {
    const left = Float32Array.of(1, 2, 3, 4);
    const audio = new PlanarAudio([left, Float32Array.of(5, 6, 7, 8)], 8000);
    expect([audio.numberOfChannels, audio.length, audio.sampleRate, audio.duration]).toEqual([2, 4, 8000, 4 / 8000]);
    expect(audio.getChannelData(0)).toBe(left);
    expect(() => audio.getChannelData(2)).toThrow(RangeError);
    const out = new Float32Array(2);
    audio.copyFromChannel(out, 1, 2);
    expect([...out]).toEqual([7, 8]);
    // A copy into the channel stops at its end.
    audio.copyToChannel(Float32Array.of(9, 10, 11), 0, 2);
    expect([...left]).toEqual([1, 2, 9, 10]);
  });
});

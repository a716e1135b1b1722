import { describe, expect, it } from 'vitest';
import { encodeWavFloat32, encodeWavPcm16 } from '../dsp/wav-writer';
import { pcm16Layout, readPcm16 } from './pcm16-wav';

const rate = 44_100;

/** A 16-bit PCM WAV of the given raw samples, interleaved, with the header `edit` changes. */
function pcmWav(channels: number, samples: number[], edit: (view: DataView) => void = () => {}): Uint8Array<ArrayBuffer> {
  const planes = Array.from({ length: channels }, () => new Float32Array(samples.length / channels));
  const bytes = encodeWavPcm16(planes, rate);
  const view = new DataView(bytes.buffer);
  samples.forEach((sample, i) => view.setInt16(44 + 2 * i, sample, true));
  edit(view);
  return bytes;
}

describe('pcm16Layout', () => {
  it.each([
    { name: 'stereo at the rate', bytes: pcmWav(2, [0, 0, 0, 0]), asked: rate, layout: { channels: 2, frames: 2, dataOffset: 44 } },
    { name: 'mono at the rate', bytes: pcmWav(1, [0, 0, 0]), asked: rate, layout: { channels: 1, frames: 3, dataOffset: 44 } },
    { name: 'another rate', bytes: pcmWav(2, [0, 0]), asked: 8000, layout: undefined },
    { name: 'float samples', bytes: encodeWavFloat32([new Float32Array(4)], rate), asked: rate, layout: undefined },
    { name: '24-bit samples', bytes: pcmWav(1, [0, 0], (v) => v.setUint16(34, 24, true)), asked: rate, layout: undefined },
    { name: 'three channels', bytes: pcmWav(1, [0, 0, 0], (v) => v.setUint16(22, 3, true)), asked: rate, layout: undefined },
    { name: 'a data size left open', bytes: pcmWav(1, [0, 0], (v) => v.setUint32(40, 0xffffffff, true)), asked: rate, layout: undefined },
    { name: 'no samples', bytes: pcmWav(1, []), asked: rate, layout: undefined },
    { name: 'not a WAV', bytes: new Uint8Array(64), asked: rate, layout: undefined },
  ])('$name', ({ bytes, asked, layout }) => {
    expect(pcm16Layout(bytes, asked)).toEqual(layout);
  });

  it('counts only whole frames of a data chunk cut short by the end of the file', () => {
    const bytes = pcmWav(2, [1, 2, 3, 4, 5, 6]).subarray(0, 44 + 10);
    expect(pcm16Layout(bytes, rate)).toEqual({ channels: 2, frames: 2, dataOffset: 44 });
  });
});

describe('readPcm16', () => {
  it('scales every sample by 1/32768 into its channel, the extremes included', () => {
    const samples = [-32768, 32767, 0, -1, 16384, 1];
    const bytes = pcmWav(2, samples);
    const planes = [new Float32Array(3), new Float32Array(3)];
    readPcm16(bytes, pcm16Layout(bytes, rate)!, planes);
    expect(planes).toEqual([Float32Array.of(-1, 0, 0.5), Float32Array.of(32767 / 32768, -1 / 32768, 1 / 32768)]);
  });

  it.each([
    { channels: 1, cuts: [0, 2, 5, 6] },
    { channels: 2, cuts: [0, 1, 3] },
  ])('read in pieces ($channels channels) gives what one read gives', ({ channels, cuts }) => {
    const bytes = pcmWav(channels, [-32768, 32767, 0, -1, 16384, 1]);
    const layout = pcm16Layout(bytes, rate)!;
    const whole = Array.from({ length: channels }, () => new Float32Array(layout.frames));
    readPcm16(bytes, layout, whole);
    const pieces = Array.from({ length: channels }, () => new Float32Array(layout.frames));
    for (let i = 1; i < cuts.length; i++) readPcm16(bytes, layout, pieces, cuts[i - 1], cuts[i]);
    expect(pieces).toEqual(whole);
  });
});

import { describe, expect, it } from 'vitest';
import { FakeAudioBuffer } from '../../testing/fake-audio';
import { signalReader, synthesizeGuide } from './synthesized-guide';

const createBuffer = (channels: number, length: number, rate: number) => {
  if (length < 1) throw new RangeError('no frames');
  return new FakeAudioBuffer(channels, length, rate) as unknown as AudioBuffer;
};

describe('signalReader', () => {
  const signal = Float32Array.from({ length: 160 }, (_, i) => i + 1);
  const reader = signalReader(signal, 16000, createBuffer);

  it.each([
    ['inside the signal', 0.001, 0.002, 16, 17],
    ['clamped at the end', 0.009, 0.5, 16, 145],
    ['clamped at the start', -1, 0.001, 16, 1],
  ])('%s', async (_name, start, end, length, first) => {
    const buffer = await reader.read(start, end);
    expect(buffer.sampleRate).toBe(16000);
    expect(buffer.length).toBe(length);
    expect(buffer.getChannelData(0)[0]).toBe(first);
  });

  it.each([
    ['wholly past the signal', 0.5, 1.5],
    ['an empty range', 0.005, 0.005],
    ['a reversed range', 0.006, 0.002],
  ])('%s gives one silent frame', async (_name, start, end) => {
    const buffer = await reader.read(start, end);
    expect(buffer.length).toBe(1);
    expect(buffer.getChannelData(0)[0]).toBe(0);
  });
});

describe('synthesizeGuide', () => {
  it('renders a 16 kHz mono WAV clip and a reader over the same signal', async () => {
    const guide = synthesizeGuide([{ midi: 33, start: 0.1, end: 0.5 }], 1, createBuffer);
    const bytes = new DataView(await guide.clip.arrayBuffer());
    expect(guide.clip.type).toBe('audio/wav');
    expect(bytes.getUint16(22, true)).toBe(1);
    expect(bytes.getUint32(24, true)).toBe(16000);
    expect(bytes.getUint32(40, true)).toBe(16000 * 2);
    const silent = await guide.playClip!.read(0, 0.1);
    const sounding = await guide.playClip!.read(0.1, 0.5);
    expect(Math.max(...silent.getChannelData(0).map(Math.abs))).toBe(0);
    expect(Math.max(...sounding.getChannelData(0).map(Math.abs))).toBeGreaterThan(0.3);
  });

  it('has no reader where the page has no Web Audio', () => {
    expect(synthesizeGuide([], 1).playClip).toBeUndefined();
  });
});

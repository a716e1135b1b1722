import { describe, expect, it } from 'vitest';
import { FakeAudioBuffer } from '../testing/fake-audio';
import { releaseArrays, releaseAudioBuffer } from './release-memory';

describe('releaseArrays', () => {
  it('empties typed arrays, their other views and plain buffers', () => {
    const samples = new Float32Array(1024);
    const view = samples.subarray(10, 20);
    const bytes = new ArrayBuffer(64);
    releaseArrays(samples, bytes);
    expect([samples.length, view.length, bytes.byteLength]).toEqual([0, 0, 0]);
  });

  it('passes over what cannot or need not be released', () => {
    const shared = new Float32Array(new SharedArrayBuffer(16));
    const empty = new Float32Array(0);
    const twice = new Float32Array(8);
    releaseArrays(twice);
    expect(() => releaseArrays(shared, empty, twice)).not.toThrow();
    expect(shared.length).toBe(4);
  });
});

describe('releaseAudioBuffer', () => {
  it('empties every channel and keeps the buffer readable', () => {
    const buffer = FakeAudioBuffer.of([Float32Array.of(1, 2), Float32Array.of(3, 4)], 8000);
    releaseAudioBuffer(buffer);
    expect([buffer.getChannelData(0).length, buffer.getChannelData(1).length, buffer.numberOfChannels]).toEqual([0, 0, 2]);
  });
});

import { describe, expect, it } from 'vitest';
import { Channel } from '../bridge/channel';
import type { Invoke } from '../bridge/invoke';
import { checkSeparationAligned, createSeparationEngine } from './separation-engine';
import type { SeparationInput, SeparationResult } from './native-separation';

const input: SeparationInput = {
  length: 4,
  sampleRate: 44_100,
  numberOfChannels: 1,
  getChannelData: () => new Float32Array(4),
};

function result(lengths: number[], sampleRate = 44_100): SeparationResult {
  const [a, b, c, d] = lengths.map((n) => new Float32Array(n));
  return { bassMono: a, noBassLeft: b, noBassRight: c, kickMono: d, sampleRate, durationMs: 1, engineUsed: 'dsp' };
}

describe('checkSeparationAligned', () => {
  it('passes a result that lines up with the mix unchanged', () => {
    const aligned = result([4, 4, 4, 4]);
    expect(checkSeparationAligned(aligned, input)).toBe(aligned);
  });

  it('refuses another rate or any plane of another length', () => {
    for (const bad of [result([4, 4, 4, 4], 48_000), result([3, 4, 4, 4]), result([4, 4, 4, 5])]) {
      expect(() => checkSeparationAligned(bad, input)).toThrow('Separation output is not aligned with the mix.');
    }
  });
});

describe('createSeparationEngine', () => {
  it('separates through the native job host', async () => {
    const names: string[] = [];
    const invoke = (async (name: string) => {
      names.push(name);
      return name === 'dsp_read' ? new ArrayBuffer(16 * 4) : null;
    }) as Invoke;
    const engine = createSeparationEngine('htdemucs', {
      invoke,
      channel: (onmessage) => new Channel(1, onmessage),
      now: () => 0,
    });
    const separated = await engine.separate(input, { mode: 'dsp' });
    expect(separated.bassMono).toHaveLength(4);
    expect(names).toEqual(['dsp_begin', 'dsp_upload', 'dsp_run', 'dsp_read', 'dsp_cancel']);
  });
});

import { describe, expect, it } from 'vitest';
import { FakeAudioContext, FakeGain } from '../testing/fake-audio-graph';
import { fadeOutCurve } from './playback-fade';
import { GainPool, gainPoolLimit } from './gain-pool';

function pool() {
  const context = new FakeAudioContext();
  return { context, gains: new GainPool(context) };
}

describe('gain pool', () => {
  it('makes a gain at the asked value while none waits', () => {
    const { context, gains } = pool();
    const gain = gains.take(0) as unknown as FakeGain;
    expect(context.gains).toEqual([gain]);
    expect(gain.gain.valueAt(10)).toBe(0);
  });

  it.each([0, 1])('hands a gain back unplugged and reuses it at %s with nothing of its old plan', (value) => {
    const { context, gains } = pool();
    const gain = gains.take(1) as unknown as FakeGain;
    gain.connect(context.destination);
    gain.gain.setValueAtTime(0, 1);
    gain.gain.setValueCurveAtTime(fadeOutCurve, 2, 0.006);
    gains.give(gain as unknown as GainNode);
    expect(gain.outputs.size).toBe(0);
    const again = gains.take(value) as unknown as FakeGain;
    expect(again).toBe(gain);
    expect(context.gains).toHaveLength(1);
    expect(again.gain.planned).toEqual([]);
    for (const t of [0, 1.5, 3]) expect(again.gain.valueAt(t)).toBe(value);
  });

  it('keeps a gain given twice once, and no more than its limit', () => {
    const { context, gains } = pool();
    const made = Array.from({ length: gainPoolLimit + 5 }, () => gains.take(1));
    gains.give(made[0]!);
    gains.give(made[0]!);
    expect(gains.size).toBe(1);
    for (const gain of made.slice(1)) gains.give(gain);
    expect(gains.size).toBe(gainPoolLimit);
    expect(context.gains).toHaveLength(gainPoolLimit + 5);
  });
});

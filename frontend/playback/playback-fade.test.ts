import { beforeEach, describe, expect, it } from 'vitest';
import {
  applyFade,
  fadeInCurve,
  fadeOutCurve,
  loadNativeFade,
  parseFadeReply,
  retimeVoice,
  setFadeCurve,
  voiceEnvelope,
  type Voice,
} from './playback-fade';
import type { Invoke } from '../bridge/invoke';

/** Records the automation a fade puts on a parameter. */
class FakeParam {
  value = 1;
  calls: { kind: string; args: unknown[] }[] = [];
  setValueCurveAtTime(curve: Float32Array, start: number, duration: number) {
    this.calls.push({ kind: 'curve', args: [curve, start, duration] });
  }
  cancelScheduledValues(time: number) {
    this.calls.push({ kind: 'cancel', args: [time] });
  }
  setValueAtTime(value: number, time: number) {
    this.calls.push({ kind: 'set', args: [value, time] });
  }
}

class FakeGain {
  gain = new FakeParam();
  connectedTo: unknown[] = [];
  connect(node: unknown) {
    this.connectedTo.push(node);
  }
}

const fakeContext = () => {
  const made: FakeGain[] = [];
  const context = { createGain: () => { const g = new FakeGain(); made.push(g); return g as unknown as GainNode; } };
  return { context, made };
};

function tableBytes(values: (i: number) => number, points = 33): ArrayBuffer {
  const view = new DataView(new ArrayBuffer(points * 4));
  for (let i = 0; i < points; i++) view.setFloat32(i * 4, values(i), true);
  return view.buffer;
}
const raisedCosine = (i: number) => (1 - Math.cos((i * Math.PI) / 32)) * 0.5;
const invokeAnswering = (reply: unknown): Invoke => (async () => reply) as Invoke;

beforeEach(() => setFadeCurve(Float32Array.of(0, 1)));

describe('native fade reply', () => {
  const cases: [string, unknown, boolean][] = [
    ['the raised-cosine table', tableBytes(raisedCosine), true],
    ['the table as a byte view', new Uint8Array(tableBytes(raisedCosine)), true],
    ['128 bytes', tableBytes(raisedCosine, 32), false],
    ['136 bytes', tableBytes((i) => Math.min(1, i / 32), 34), false],
    ['an empty reply', new ArrayBuffer(0), false],
    ['a JSON value', [0, 0.5, 1], false],
    ['null', null, false],
    ['a NaN point', tableBytes((i) => (i === 7 ? NaN : raisedCosine(i))), false],
    ['an infinite point', tableBytes((i) => (i === 32 ? Infinity : raisedCosine(i))), false],
    ['a curve starting above 0', tableBytes((i) => 0.01 + 0.99 * raisedCosine(i)), false],
    ['a curve ending below 1', tableBytes((i) => 0.99 * raisedCosine(i)), false],
    ['a falling curve', tableBytes((i) => 1 - raisedCosine(i)), false],
    ['a dip in the middle', tableBytes((i) => (i === 20 ? 0.1 : raisedCosine(i))), false],
    ['a flat stretch', tableBytes((i) => (i < 10 ? 0 : raisedCosine(i))), true],
  ];
  it.each(cases)('%s is installed: %s', async (_name, reply, installed) => {
    expect(await loadNativeFade(invokeAnswering(reply))).toBe(installed);
    expect(fadeInCurve.length).toBe(installed ? 33 : 2);
    expect(Array.from(fadeOutCurve)).toEqual(installed ? Array.from(fadeInCurve).reverse() : [1, 0]);
  });

  it('keeps the linear curves when the command fails, and calls it with an empty object', async () => {
    const calls: unknown[][] = [];
    const failing = (async (...args: unknown[]) => { calls.push(args); throw 'Command dsp_fade not found'; }) as Invoke;
    expect(await loadNativeFade(failing)).toBe(false);
    expect(calls).toEqual([['dsp_fade', {}]]);
    expect(Array.from(fadeInCurve)).toEqual([0, 1]);
  });

  it('installs little-endian floats whatever the values look like big-endian', () => {
    const curve = parseFadeReply(tableBytes(raisedCosine))!;
    expect(curve[16]).toBe(0.5);
    expect(curve[8]).toBeCloseTo(0.1464466, 6);
  });

  it('uses the received array itself for fading in and a separate reversed copy for fading out', () => {
    const curve = parseFadeReply(tableBytes(raisedCosine))!;
    setFadeCurve(curve);
    expect(fadeInCurve).toBe(curve);
    expect(fadeOutCurve).not.toBe(curve);
    expect([fadeOutCurve[0], fadeOutCurve[32]]).toEqual([1, 0]);
    expect(curve[0]).toBe(0);
  });
});

describe('voice fades', () => {
  it('applies the curve of the direction over the given span', () => {
    const param = new FakeParam();
    applyFade(param as unknown as AudioParam, 2, 0.006, 'out');
    expect(param.calls).toEqual([{ kind: 'curve', args: [fadeOutCurve, 2, 0.006] }]);
  });

  it('gives a voice without fades no envelope', () => {
    const { context, made } = fakeContext();
    expect(voiceEnvelope(context, {} as AudioNode, 0, 1, false, false)).toBeUndefined();
    expect(made).toHaveLength(0);
  });

  const envelopeCases: [string, number, boolean, boolean, number][] = [
    ['a long voice', 1, true, true, 0.006],
    ['a 10 ms voice', 0.01, true, true, 0.0049],
    ['a fade-in only', 0.5, true, false, 0.006],
    ['a fade-out only', 0.004, false, true, 0.00196],
  ];
  it.each(envelopeCases)('%s', (_name, duration, fadeIn, fadeOut, length) => {
    const { context } = fakeContext();
    const destination = {} as AudioNode;
    const start = 3;
    const result = voiceEnvelope(context, destination, start, duration, fadeIn, fadeOut)!;
    const gain = result.envelope as unknown as FakeGain;
    expect(gain.connectedTo).toEqual([destination]);
    expect(gain.gain.value).toBe(fadeIn ? 0 : 1);
    const curves = gain.gain.calls.map((c) => c.args as [Float32Array, number, number]);
    const expected: [Float32Array, number, number][] = [];
    if (fadeIn) expected.push([fadeInCurve, start, length]);
    if (fadeOut) expected.push([fadeOutCurve, start + duration - length, length]);
    expect(curves.length).toBe(expected.length);
    curves.forEach(([curve, at, span], i) => {
      expect(curve).toBe(expected[i]![0]);
      expect(at).toBeCloseTo(expected[i]![1], 12);
      expect(span).toBeCloseTo(expected[i]![2], 12);
    });
    // A short voice's fades are shortened so that the fade-in has ended before the fade-out begins.
    if (fadeIn && fadeOut) expect(curves[0]![1] + curves[0]![2]).toBeLessThanOrEqual(curves[1]![1] + 1e-12);
    expect(result.tail?.at).toBe(fadeOut ? curves.at(-1)![1] : undefined);
    // The fade-out ends exactly at the voice's end.
    if (fadeOut) expect(result.tail!.at + curves.at(-1)![2]).toBeCloseTo(start + duration, 12);
  });
});

describe('retimeVoice', () => {
  function voiceWithTail(from: number, to: number) {
    const { context } = fakeContext();
    const env = voiceEnvelope(context, {} as AudioNode, from, to - from, true, true)!;
    const rate = new FakeParam();
    const voice: Voice = {
      source: { playbackRate: rate } as unknown as AudioBufferSourceNode,
      record: { cut: {} as GainNode, from, to, tail: env.tail },
    };
    return { voice, rate, gain: env.envelope.gain as unknown as FakeParam };
  }

  it('halving the rate doubles the remaining time and moves the fade-out with the end', () => {
    const { voice, rate, gain } = voiceWithTail(10, 14);
    gain.calls.length = 0;
    retimeVoice(voice, 12, 1, 0.5);
    expect(voice.record.to).toBe(16);
    expect(rate.calls).toEqual([{ kind: 'set', args: [0.5, 12] }]);
    expect(voice.record.tail!.at).toBeCloseTo(16 - 0.006, 12);
    // The old fade-out is cancelled from its own start, so a running fade-in is never touched.
    expect(gain.calls).toEqual([
      { kind: 'cancel', args: [14 - 0.006] },
      { kind: 'curve', args: [fadeOutCurve, voice.record.tail!.at, 0.006] },
    ]);
  });

  it('shortens the fade-out when little time remains at the new rate', () => {
    const { voice, gain } = voiceWithTail(10, 10.01);
    gain.calls.length = 0;
    retimeVoice(voice, 10.004, 1, 2);
    expect(voice.record.to).toBeCloseTo(10.007, 12);
    const [, , span] = gain.calls[1]!.args as [Float32Array, number, number];
    expect(span).toBeCloseTo(0.49 * 0.003, 12);
    expect(voice.record.tail!.at + span).toBeCloseTo(voice.record.to, 12);
  });

  it('cancels only the old fade-out and never starts the moved one inside the fade-in', () => {
    const { voice, gain } = voiceWithTail(10, 10.02);
    voice.record.fadeInEnd = 10.006;
    gain.calls.length = 0;
    retimeVoice(voice, 10.001, 1, 2.5);
    expect(voice.record.to).toBeCloseTo(10.0086, 12);
    expect(gain.calls[0]!.kind).toBe('cancel');
    expect(gain.calls[0]!.args[0]).toBeCloseTo(10.014, 12);
    const [curve, at, span] = gain.calls[1]!.args as [Float32Array, number, number];
    expect(curve).toBe(fadeOutCurve);
    expect(at).toBeCloseTo(10.006, 12);
    expect(at + span).toBeCloseTo(voice.record.to, 12);
  });

  it('leaves a voice that has ended by the change alone', () => {
    const { voice, rate, gain } = voiceWithTail(10, 12);
    gain.calls.length = 0;
    retimeVoice(voice, 12, 1, 2);
    expect(voice.record.to).toBe(12);
    expect(rate.calls).toEqual([]);
    expect(gain.calls).toEqual([]);
  });

  it('keeps a fade-out that has already begun and retimes only the source', () => {
    const { voice, rate, gain } = voiceWithTail(10, 12);
    gain.calls.length = 0;
    const at = voice.record.tail!.at;
    retimeVoice(voice, 11.999, 1, 2);
    expect(rate.calls).toHaveLength(1);
    expect(voice.record.tail!.at).toBe(at);
    expect(gain.calls).toEqual([]);
  });
});

import { describe, expect, it } from 'vitest';
import { FakeCaptureContext, ManualTimers } from '../testing/fake-capture';
import { FakeGain } from '../testing/fake-audio-graph';
import { newReportBuffers, probeShape, startInputProbe, windowReport, type InputReport } from './input-probe';

describe('probeShape', () => {
  it.each([
    { contextRate: 48000, stride: 12, rate: 4000, ringSize: 400 },
    { contextRate: 44100, stride: 11, rate: 44100 / 11, ringSize: 401 },
    { contextRate: 3000, stride: 1, rate: 3000, ringSize: 300 },
  ])('at $contextRate Hz: stride $stride, ring $ringSize', ({ contextRate, stride, rate, ringSize }) => {
    expect(probeShape(contextRate)).toEqual({ stride, rate, ringSize });
  });
});

describe('windowReport', () => {
  it('decimates the newest 100 ms by plain means, oldest first, with their rms', () => {
    // 48 kHz: 4800 frames make the ring; older frames before them are left out.
    const window = new Float32Array(6000).fill(9);
    for (let i = 0; i < 4800; i++) window[1200 + i] = Math.floor(i / 12) % 2 === 0 ? (i % 12 < 6 ? 0.2 : 0.4) : -0.3;
    const report = windowReport([window], 48000, 2.5);
    expect(report.samples).toHaveLength(400);
    expect(report.samples[0]).toBeCloseTo(0.3, 6);
    expect(report.samples[1]).toBeCloseTo(-0.3, 6);
    expect(report.samples[399]).toBeCloseTo(-0.3, 6);
    expect(report.rms).toBeCloseTo(0.3, 6);
    expect(report).toMatchObject({ endTime: 2.5, blockTime: 128 / 48000, rate: 4000 });
  });

  it('reports the loudest channel, the first on a tie', () => {
    const quiet = new Float32Array(4800).fill(0.01);
    const right = new Float32Array(4800).fill(-0.5);
    expect(windowReport([new Float32Array(4800), right], 48000, 0).samples[0]).toBeCloseTo(-0.5, 6);
    expect(windowReport([quiet, right, quiet], 48000, 0).rms).toBeCloseTo(0.5, 6);
    const left = new Float32Array(4800).fill(0.5);
    expect(windowReport([left, right], 48000, 0).samples[0]).toBeCloseTo(0.5, 6);
  });

  it('decimates into the buffers it is given, the loudest channel as the samples', () => {
    const buffers = newReportBuffers(48000);
    const quiet = new Float32Array(4800).fill(0.1);
    const loud = new Float32Array(4800).fill(-0.5);
    for (const windows of [[quiet, loud], [loud, quiet], [quiet]]) {
      const report = windowReport(windows, 48000, 0, buffers);
      expect(buffers).toContain(report.samples);
      expect(report.samples[399]).toBeCloseTo(windows.includes(loud) ? -0.5 : 0.1, 6);
    }
    expect(() => windowReport([quiet], 44100, 0, buffers)).toThrow(RangeError);
  });

  it('refuses a window shorter than the ring', () => {
    expect(() => windowReport([new Float32Array(4000)], 48000, 0)).toThrow(RangeError);
  });
});

describe('startInputProbe', () => {
  function setUp(channels = 2) {
    const context = new FakeCaptureContext(48000);
    context.clock = 10;
    const timers = new ManualTimers();
    const input = new FakeGain();
    const reports: InputReport[] = [];
    const failures: unknown[] = [];
    const probe = startInputProbe(
      context as unknown as AudioContext,
      input as unknown as AudioNode,
      channels,
      timers,
      (report) => reports.push(report),
      (error) => failures.push(error),
    );
    /** Moves the context's clock on and fires what the probe has waiting. */
    const advance = (seconds: number) => {
      context.clock! += seconds;
      timers.fireShorterThan(1000);
    };
    return { context, timers, input, reports, failures, probe, advance };
  }

  it('reads every channel of the input through an analyser long enough for the ring, and nothing reaches the output', () => {
    const { context, input } = setUp(4);
    const [splitter] = context.splitters;
    expect(splitter!.numberOfOutputs).toBe(4);
    expect([...input.outputs]).toEqual([splitter]);
    expect(context.analysers.map((analyser) => splitter!.channelOutputs.get(analyser))).toEqual([0, 1, 2, 3]);
    for (const analyser of context.analysers) {
      expect(analyser.fftSize).toBe(8192);
      expect(analyser.outputs.size).toBe(0);
    }
  });

  it('reports once 100 ms are rendered, then each 25th of a second of context time, from the newest samples', () => {
    const { context, reports, advance } = setUp();
    context.analysers[1]!.signal = new Float32Array(4800).fill(0.25);
    advance(0.05);
    expect(reports).toHaveLength(0);
    advance(0.05);
    expect(reports).toHaveLength(1);
    expect(reports[0]!.endTime).toBeCloseTo(10.1, 9);
    expect(reports[0]!.rms).toBeCloseTo(0.25, 6);
    advance(0.02);
    expect(reports).toHaveLength(1);
    advance(0.02);
    expect(reports).toHaveLength(2);
    // A context that renders nothing (suspended) gives no reports.
    for (let i = 0; i < 5; i++) advance(0);
    expect(reports).toHaveLength(2);
    advance(0.04);
    expect(reports).toHaveLength(3);
  });

  it('hands out its samples in the same two arrays and its report in one record, report after report', () => {
    // New arrays 25 times a second pile up in the engine as garbage while the page draws.
    const { context, reports, advance } = setUp();
    context.analysers[0]!.signal = new Float32Array(4800).fill(0.25);
    for (let i = 0; i < 6; i++) advance(i === 0 ? 0.1 : 0.04);
    expect(reports).toHaveLength(6);
    expect(new Set(reports.map((report) => report.samples)).size).toBeLessThanOrEqual(2);
    expect(new Set(reports).size).toBe(1);
    expect(reports[5]!.samples[0]).toBeCloseTo(0.25, 6);
  });

  it('stops: no more reads, and its nodes are out of the graph', () => {
    const { context, timers, input, reports, probe, advance } = setUp();
    advance(0.1);
    probe.stop();
    expect(timers.pending.size).toBe(0);
    expect(input.outputs.size).toBe(0);
    expect(context.splitters[0]!.outputs.size).toBe(0);
    advance(0.1);
    expect(reports).toHaveLength(1);
  });

  it('a failed read ends the probe and says so once', () => {
    const { context, timers, reports, failures, advance } = setUp();
    context.analysers[0]!.broken = true;
    advance(0.1);
    expect(failures).toHaveLength(1);
    expect(reports).toHaveLength(0);
    expect(timers.pending.size).toBe(0);
  });
});

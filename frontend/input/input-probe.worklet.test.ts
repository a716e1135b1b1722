import { describe, expect, it } from 'vitest';
import { ProbeCore, type InputReport } from './input-probe.worklet';

const block = 128;

/** Feeds `blocks` render calls of `channels` channels made by `sample(channel, frame)`; returns the reports with their block index. */
function feed(
  core: ProbeCore,
  blocks: number,
  channels: number,
  sample: (channel: number, frame: number) => number,
  firstFrame = 0,
): Array<{ index: number; report: InputReport }> {
  const reports: Array<{ index: number; report: InputReport }> = [];
  for (let b = 0; b < blocks; b++) {
    const start = firstFrame + b * block;
    const input = Array.from({ length: channels }, (_, c) => Float32Array.from({ length: block }, (_, i) => sample(c, start + i)));
    const report = core.process(input, start);
    if (report) reports.push({ index: b, report });
  }
  return reports;
}

describe('ProbeCore', () => {
  it.each([
    { contextRate: 48000, stride: 12, rate: 4000, ringSize: 400, firstBlock: 37, every: 15 },
    { contextRate: 44100, stride: 11, rate: 44100 / 11, ringSize: 401, firstBlock: 34, every: 14 },
  ])('at $contextRate Hz decimates by $stride into a $ringSize-sample ring and reports every $every blocks', (row) => {
    const core = new ProbeCore(row.contextRate);
    expect([core.stride, core.rate, core.ringSize]).toEqual([row.stride, row.rate, row.ringSize]);
    const reports = feed(core, 100, 1, (_, frame) => Math.sin(frame / 50));
    // Silent until the ring has wrapped once (ringSize × stride frames), then at least rate / 25 frames apart,
    // rounded up to whole blocks.
    expect(reports[0]!.index).toBe(row.firstBlock);
    expect(reports[1]!.index - reports[0]!.index).toBe(row.every);
    expect(reports[2]!.index - reports[1]!.index).toBe(row.every);
    const first = reports[0]!.report;
    expect(first.samples.length).toBe(row.ringSize);
    expect(first.rate).toBe(row.rate);
    expect(first.blockTime).toBeCloseTo(block / row.contextRate, 12);
    expect(first.endTime).toBeCloseTo(((row.firstBlock + 1) * block) / row.contextRate, 12);
  });

  it('writes the mean of each stride, oldest first, and its rms', () => {
    const core = new ProbeCore(48000);
    // Each decimated sample k is the mean of frames 12k .. 12k + 11, here k / 1000 by construction.
    const reports = feed(core, 40, 1, (_, frame) => Math.floor(frame / 12) / 1000 + ((frame % 12) - 5.5) / 1e4);
    const { report } = reports[0]!;
    // The ring at the report holds the newest 400 decimated samples: 4864 frames give 405 of them.
    const expected = Float32Array.from({ length: 400 }, (_, i) => (i + 5) / 1000);
    for (let i = 0; i < 400; i++) expect(report.samples[i]).toBeCloseTo(expected[i]!, 5);
    const rms = Math.sqrt(expected.reduce((sum, v) => sum + v * v, 0) / 400);
    expect(report.rms).toBeCloseTo(rms, 5);
  });

  it('carries the loudest channel and keeps a channel that went missing as silence', () => {
    const core = new ProbeCore(48000);
    const right = feed(core, 40, 2, (c, frame) => (c === 1 ? Math.sin(frame / 30) : 0))[0]!.report;
    expect(right.rms).toBeGreaterThan(0.5);
    // The right channel stops arriving: it writes zeros, so the left one (quiet but not silent) is louder.
    const later = feed(core, 60, 1, (_, frame) => 0.01 * Math.sin(frame / 30), 40 * block);
    const last = later[later.length - 1]!.report;
    expect(last.rms).toBeGreaterThan(0.005);
    expect(last.rms).toBeLessThan(0.01);
  });

  it('does nothing for a call without frames', () => {
    const core = new ProbeCore(48000);
    expect(core.process([], 0)).toBeNull();
    expect(core.process([new Float32Array(0)], 0)).toBeNull();
  });
});

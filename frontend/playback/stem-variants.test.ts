import { describe, expect, it } from 'vitest';
import type { KickInfo } from '../model/kick-records';
import { openClipReader, type ClipReader } from './clip-reader';
import { FakeAudioBuffer, fakeDecodingContexts } from '../testing/fake-audio';
import {
  buildBlockVariants,
  cutBuffer,
  emptyPlayerSources,
  extractKickPart,
  hitsInWindow,
  stemVariantNames,
  templateKicks,
  type PlayerSources,
  type StemVariants,
  type VariantEngine,
} from './stem-variants';
import { removeKickBleed } from '../dsp/kick-shaping';
import { encodeWavFloat32 } from '../dsp/wav-writer';

const rate = 8000;
const seconds = 12;

/** A fixed-seed noise-plus-tone signal, so kick windows and sums have something to work on. */
function signal(seed: number, channels: number, frames = seconds * rate): Float32Array[] {
  let state = seed;
  const next = () => ((state = (state * 1664525 + 1013904223) >>> 0) / 2 ** 32 - 0.5) * 0.2;
  return Array.from({ length: channels }, (_, c) => {
    const out = new Float32Array(frames);
    const step = (2 * Math.PI * (55 + 20 * c)) / rate;
    for (let k = 0; k < frames; k++) out[k] = 0.5 * Math.sin(step * k) + next();
    return out;
  });
}

async function clipOf(channels: Float32Array[], clipRate = rate): Promise<ClipReader> {
  const blob = new Blob([encodeWavFloat32(channels, clipRate)]);
  return openClipReader(blob, clipRate, fakeDecodingContexts().factory);
}

function fakeEngine(options: { kickBody?: boolean } = {}) {
  const calls = { shelf: 0, kickBody: 0 };
  const createBuffer = (c: number, l: number, r: number) => new FakeAudioBuffer(c, l, r) as unknown as AudioBuffer;
  const scaled = (buffer: AudioBuffer, factor: number) =>
    FakeAudioBuffer.of(Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).map((x) => x * factor)), buffer.sampleRate);
  const engine: VariantEngine = {
    createBuffer,
    // A sample-wise stand-in for the shelf: what matters here is where its output goes.
    renderLowShelf: async (buffer) => { calls.shelf++; return scaled(buffer, 0.5); },
    requestKickBody: async (buffer) => { calls.kickBody++; return options.kickBody === false ? undefined : scaled(buffer, -1); },
  };
  return { engine, calls };
}

const kickInfo = (hits: [number, number][]): KickInfo => ({
  hits: hits.map(([start, end]) => ({ start, end })),
  levelDb: -20,
  calibration: 1,
});

const names = (v: StemVariants) => stemVariantNames.filter((n) => v[n]);
const samples = (b: AudioBuffer | undefined, c = 0) => Array.from(b!.getChannelData(c));

describe('buildBlockVariants', () => {
  it('joins blocks 0 to 2 into exactly what one build over the whole track gives', async () => {
    const song = signal(1, 2);
    const bass = signal(2, 1);
    const kick = signal(3, 1);
    // Hits straddling both block edges and one just inside a block.
    const hits: [number, number][] = [[3.95, 4.09], [7.995, 8.135], [10.2, 10.34]];
    const cases: [string, Partial<PlayerSources>][] = [
      ['song, bass stem and kick stem', { full: { clip: await clipOf(song), kick: kickInfo(hits) }, bass: await clipOf(bass), kick: await clipOf(kick), subtract: true }],
      ['song with kick hits, subtracting the bass', { full: { clip: await clipOf(song), kick: kickInfo(hits) }, bass: await clipOf(bass), bassKicks: kickInfo(hits).hits, subtract: true }],
      ['song with kick hits, low shelf', { full: { clip: await clipOf(song), kick: kickInfo(hits) } }],
      ['separated backing with kick hits', { separate: { clip: await clipOf(song), kick: kickInfo(hits) } }],
    ];
    for (const [name, partial] of cases) {
      const sources = { ...emptyPlayerSources(), ...partial };
      const { engine } = fakeEngine();
      const whole = await buildBlockVariants(sources, 0, seconds, engine);
      const blocks = [await buildBlockVariants(sources, 0, 4, engine), await buildBlockVariants(sources, 4, 8, engine), await buildBlockVariants(sources, 8, 12, engine)];
      for (const variant of names(whole)) {
        const expected = whole[variant]!.getChannelData(0);
        const joined = new Float32Array(seconds * rate);
        let offset = 0;
        for (const b of blocks) {
          joined.set(b[variant]!.getChannelData(0), offset);
          offset += b[variant]!.length;
        }
        expect(offset, `${name}: ${variant}`).toBe(seconds * rate);
        // Bit for bit: compare the bytes, so that even -0 against 0 would show.
        expect(Buffer.from(joined.buffer).equals(Buffer.from(expected.buffer, expected.byteOffset, expected.byteLength)), `${name}: ${variant}`).toBe(true);
      }
      blocks.forEach((b) => expect(names(b), name).toEqual(names(whole)));
    }
  });

  it('cuts the first block from frame 0 and the last block at the end of the track', async () => {
    const song = signal(1, 1);
    const sources = { ...emptyPlayerSources(), full: { clip: await clipOf(song) } };
    const { engine } = fakeEngine();
    const first = await buildBlockVariants(sources, 0, 4, engine);
    expect(samples(first.full).slice(0, 3)).toEqual(Array.from(song[0]!.subarray(0, 3)));
    const last = await buildBlockVariants(sources, 10, 14, engine);
    expect(last.full!.length).toBe(2 * rate);
    expect(samples(last.full)).toEqual(Array.from(song[0]!.subarray(10 * rate)));
    const past = await buildBlockVariants(sources, 12, 16, engine);
    expect(names(past)).toEqual([]);
  });

  it.each([
    ['only a bass track', async () => ({ bass: await clipOf(signal(2, 1)) }), ['bass'], 0, 0],
    ['a bass track with kick hits', async () => ({ bass: await clipOf(signal(2, 1)), bassKicks: [{ start: 5, end: 5.1 }] }), ['bass', 'bassKick'], 0, 0],
    ['a bass track with kick hits elsewhere', async () => ({ bass: await clipOf(signal(2, 1)), bassKicks: [{ start: 10, end: 10.1 }] }), ['bass'], 0, 0],
    ['a song and a kick stem', async () => ({ full: { clip: await clipOf(signal(1, 2)) }, kick: await clipOf(signal(3, 1)) }), ['full', 'fullKick', 'reduced', 'kickBody'], 1, 1],
    ['a song, its backing and a kick stem', async () => ({ full: { clip: await clipOf(signal(1, 2)) }, separate: { clip: await clipOf(signal(4, 2)) }, kick: await clipOf(signal(3, 1)) }), ['full', 'fullKick', 'reduced', 'reducedKick', 'kickBody'], 0, 1],
    ['a song without kick hits in the block', async () => ({ full: { clip: await clipOf(signal(1, 2)), kick: kickInfo([[10, 10.14]]) } }), ['full', 'reduced'], 1, 0],
    ['a song with kick hits, low shelf', async () => ({ full: { clip: await clipOf(signal(1, 2)), kick: kickInfo([[5, 5.14]]) } }), ['full', 'fullKick', 'reduced', 'reducedKick'], 1, 0],
    ['subtract without a bass buffer', async () => ({ full: { clip: await clipOf(signal(1, 2)) }, subtract: true }), ['full', 'reduced'], 1, 0],
    ['subtract with a bass at another rate', async () => ({ full: { clip: await clipOf(signal(1, 2)) }, bass: await clipOf(signal(2, 1, seconds * 16000), 16000), subtract: true }), ['full', 'reduced', 'bass'], 1, 0],
    ['subtract with a bass at the same rate', async () => ({ full: { clip: await clipOf(signal(1, 2)) }, bass: await clipOf(signal(2, 1)), subtract: true }), ['full', 'reduced', 'bass'], 0, 0],
    ['a separated backing and the song', async () => ({ full: { clip: await clipOf(signal(1, 2)) }, separate: { clip: await clipOf(signal(4, 2)), kick: kickInfo([[5, 5.14]]) } }), ['full', 'reduced', 'reducedKick'], 0, 0],
  ] as const)('%s', async (_name, makeSources, expected, shelves, kickBodies) => {
    const { engine, calls } = fakeEngine();
    const variants = await buildBlockVariants({ ...emptyPlayerSources(), ...(await makeSources()) }, 4, 8, engine);
    expect(names(variants)).toEqual(expected);
    expect(calls).toEqual({ shelf: shelves, kickBody: kickBodies });
    for (const name of names(variants)) expect(variants[name]!.duration).toBeCloseTo(4, 9);
  });

  it('uses the kick stem itself as the kick share of the song and of the separated backing', async () => {
    const kick = signal(3, 1);
    const sources = {
      ...emptyPlayerSources(),
      full: { clip: await clipOf(signal(1, 2)), kick: kickInfo([[5, 5.14]]) },
      separate: { clip: await clipOf(signal(4, 2)), kick: kickInfo([[5, 5.14]]) },
      kick: await clipOf(kick),
    };
    const variants = await buildBlockVariants(sources, 4, 8, fakeEngine().engine);
    const expected = kick[0]!.subarray(4 * rate, 8 * rate);
    expect(variants.fullKick!.getChannelData(0)).toEqual(expected);
    expect(variants.reducedKick!.getChannelData(0)).toEqual(expected);
  });

  it('gives the page a turn between the cuts of a block once they outlast a slice', async () => {
    const sources = { ...emptyPlayerSources(), full: { clip: await clipOf(signal(1, 2)), kick: kickInfo([[5, 5.14]]) }, kick: await clipOf(signal(3, 1)) };
    const expected = await buildBlockVariants(sources, 4, 8, fakeEngine().engine);
    for (const [label, msPerCut, turnsTaken] of [['quick cuts', 1, false], ['slow cuts', 30, true]] as const) {
      const { engine } = fakeEngine();
      let clock = 0;
      let timerRan: boolean | undefined;
      const seenByLastCut: boolean[] = [];
      // A cut is a buffer of the block's own length; a timer falls due as the first one is made.
      const slow: VariantEngine = {
        ...engine,
        now: () => clock,
        createBuffer: (c, l, r) => {
          if (l === 4 * rate) {
            if (timerRan === undefined) setTimeout(() => (timerRan = true), 0);
            timerRan ??= false;
            clock += msPerCut;
            seenByLastCut.push(timerRan);
          }
          return engine.createBuffer(c, l, r);
        },
      };
      const variants = await buildBlockVariants(sources, 4, 8, slow);
      expect(seenByLastCut.at(-1), label).toBe(turnsTaken);
      for (const name of stemVariantNames) expect(variants[name] && samples(variants[name]), `${label}: ${name}`).toEqual(expected[name] && samples(expected[name]));
    }
  });

  it('leaves the kick body out when the worker gives nothing', async () => {
    const sources = { ...emptyPlayerSources(), full: { clip: await clipOf(signal(1, 1)) }, kick: await clipOf(signal(3, 1)) };
    const variants = await buildBlockVariants(sources, 0, 4, fakeEngine({ kickBody: false }).engine);
    expect(variants.kickBody).toBeUndefined();
    expect(variants.fullKick).toBeDefined();
  });

  it('subtracts the bass stem for the backing and finds the kick part in the result', async () => {
    const song = signal(1, 2);
    const bass = signal(2, 1);
    const sources = { ...emptyPlayerSources(), full: { clip: await clipOf(song), kick: kickInfo([[5, 5.14]]) }, bass: await clipOf(bass), subtract: true };
    const variants = await buildBlockVariants(sources, 4, 8, fakeEngine().engine);
    const k = rate; // 5 s, one second into the block
    expect(variants.reduced!.getChannelData(1)[k]).toBe(Math.fround(song[1]![5 * rate]! - bass[0]![5 * rate]!));
    const kickPart = variants.reducedKick!.getChannelData(0);
    expect(kickPart[Math.round(0.5 * rate)]).toBe(0);
    expect(Math.abs(kickPart[k + 400]!)).toBeGreaterThan(0);
  });

  it('counts a hit starting 5 ms before the block and keeps only its part inside', async () => {
    const sources = { ...emptyPlayerSources(), bass: await clipOf(signal(2, 1)), bassKicks: [{ start: 3.995, end: 4.135 }] };
    const variants = await buildBlockVariants(sources, 4, 8, fakeEngine().engine);
    const part = variants.bassKick!.getChannelData(0);
    expect(part.length).toBe(4 * rate);
    expect(part.subarray(0, Math.round(0.13 * rate)).some((x) => x !== 0)).toBe(true);
    expect(part.subarray(Math.round(0.135 * rate)).every((x) => x === 0)).toBe(true);
  });

  it('rejects when a read fails', async () => {
    const failing: ClipReader = { read: () => Promise.reject(new DOMException('damaged', 'EncodingError')) };
    const sources = { ...emptyPlayerSources(), full: { clip: await clipOf(signal(1, 1)) }, bass: failing };
    await expect(buildBlockVariants(sources, 0, 4, fakeEngine().engine)).rejects.toThrow('damaged');
  });
});

describe('block helpers', () => {
  it.each([
    ['inside', [[1, 1.1]], 0.5, 2, [{ start: 0.5, end: 0.6 }]],
    ['straddling the start', [[0.4, 0.6]], 0.5, 2, [{ start: 0, end: 0.1 }]],
    ['ending at the start', [[0.3, 0.5]], 0.5, 2, []],
    ['starting at the end', [[2, 2.1]], 0.5, 2, []],
    ['straddling the end', [[1.9, 2.1]], 0.5, 2, [{ start: 1.4, end: 1.6 }]],
  ] as const)('hitsInWindow: a hit %s', (_name, hits, t0, t1, expected) => {
    const result = hitsInWindow(hits.map(([start, end]) => ({ start, end })), t0, t1);
    expect(result.length).toBe(expected.length);
    result.forEach((h, i) => {
      expect(h.start).toBeCloseTo(expected[i]!.start, 12);
      expect(h.end).toBeCloseTo(expected[i]!.end, 12);
    });
  });

  it('cutBuffer keeps round(t0 rate) to min(length, round(t1 rate)) and gives nothing when empty', () => {
    const buffer = FakeAudioBuffer.of([Float32Array.from({ length: 10 }, (_, k) => k)], 10);
    const make = (c: number, l: number, r: number) => new FakeAudioBuffer(c, l, r) as unknown as AudioBuffer;
    expect(samples(cutBuffer(buffer, 0.25, 0.55, make))).toEqual([3, 4, 5]);
    expect(samples(cutBuffer(buffer, 0.8, 5, make))).toEqual([8, 9]);
    expect(cutBuffer(buffer, 1, 2, make)).toBeUndefined();
  });

  it.each([
    ['apart', [[0.3, 0.4], [0.9, 1.0]]],
    ['overlapping through the lead-in', [[0.3, 0.5], [0.5, 0.64]]],
    ['out of order and nested', [[0.9, 1.2], [0.2, 0.6], [0.25, 0.4]]],
    ['from the first sample', [[0, 0.1], [0.1, 0.2]]],
  ] as const)('extractKickPart is the signal minus its bleed-cleaned self, hits %s', (_name, spans) => {
    const make = (c: number, l: number, r: number) => new FakeAudioBuffer(c, l, r) as unknown as AudioBuffer;
    const channels = [0, 1].map((c) => Float32Array.from({ length: 12000 }, (_, k) => Math.sin(k * (0.01 + c * 0.003)) + ((k * 7919) % 13) / 40));
    const buffer = FakeAudioBuffer.of(channels, rate);
    const hits = spans.map(([start, end]) => ({ start, end }));
    const cleaned = channels.map((c) => c.slice());
    removeKickBleed(cleaned, rate, hits);
    const part = extractKickPart(buffer, hits, 0, 1.5, make)!;
    channels.forEach((o, c) => {
      const expected = o.map((x, k) => x - cleaned[c]![k]!);
      expect(Array.from(part.getChannelData(c))).toEqual(Array.from(expected));
    });
  });

  it('templateKicks keeps pattern hits from round(r0 P) up to but not at round(r1 P)', () => {
    const full = FakeAudioBuffer.of([new Float32Array(8000)], 2000);
    const make = (c: number, l: number, r: number) => new FakeAudioBuffer(c, l, r) as unknown as AudioBuffer;
    const averaged = new Float32Array(136).fill(1);
    const info = (indices: number[]): KickInfo => ({
      ...kickInfo([]),
      calibration: 0.5,
      pattern: { hits: indices.map((index) => ({ index, score: 1, scale: 1 })), averaged, sampleRate: 1000 },
    });
    // r0 = 3 s, r1 = 7 s at 1,000 Hz: indices 3000 (kept, at 0) and 7000 (not kept).
    expect(templateKicks(full, info([7000, 2999]), 3, 7, make)).toBeUndefined();
    const out = templateKicks(full, info([3000, 7000]), 3, 7, make)!;
    const data = out.getChannelData(0);
    expect(data[0]).toBe(0);
    expect(data[100]).toBeCloseTo(0.5, 6);
    expect(data.subarray(270).every((x) => x === 0)).toBe(true);
    expect(templateKicks(full, kickInfo([[3, 3.1]]), 3, 7, make)).toBeUndefined();
  });
});

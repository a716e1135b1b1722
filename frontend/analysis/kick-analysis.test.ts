import { describe, expect, it } from 'vitest';
import { analyseKick, detectKickOnsets, detectKickRegions, detectKicks, kickPitch, median, windowEnergy } from './kick-analysis';
import { bassLanePeaks } from './bass-lane-peaks';
import { kickSound, placeAt, pluck, repeated, silence } from '../testing/test-signals';

const rate = 8000;
const modes = [
  { name: 'bass-track mode', mixMode: false },
  { name: 'mix mode', mixMode: true },
];

function tone(hz: number, seconds: number, r: number, amplitude = 1): Float32Array {
  const out = new Float32Array(Math.round(seconds * r));
  for (let i = 0; i < out.length; i++) out[i] = amplitude * Math.sin((2 * Math.PI * hz * i) / r);
  return out;
}

describe.each(modes)('detectKickOnsets in $name', ({ mixMode }) => {
  it('finds a kick whose pitch falls from click to body', () => {
    const x = placeAt(silence(1, rate), kickSound(rate), 0.3, rate);
    expect(detectKickOnsets(x, rate, mixMode)).toEqual([{ start: 0.3, end: 0.44 }]);
  });

  it.each([
    { name: 'a steady 41 Hz pluck', sound: pluck(41.2, 1, rate) },
    { name: 'a 120 Hz click falling to 55 Hz that booms on', sound: kickSound(rate, { decay: 0.4 }) },
    { name: 'a pitch that rises instead of falling', sound: kickSound(rate, { startHz: 55, endHz: 120 }) },
    { name: 'a kick too quiet to count', sound: kickSound(rate, { amplitude: 0.02 }) },
  ])('takes $name for no kick', ({ sound }) => {
    expect(detectKickOnsets(placeAt(silence(1.5, rate), sound, 0.3, rate), rate, mixMode)).toEqual([]);
  });

  it('cuts a hit at the end of the track', () => {
    const x = placeAt(silence(0.4, rate), kickSound(rate), 0.28, rate);
    expect(detectKickOnsets(x, rate, mixMode)).toEqual([{ start: 0.28, end: 0.4 }]);
  });
});

describe('detectKicks', () => {
  it('keeps one hit for onsets 100 ms apart and merges onsets 130 ms apart', () => {
    const pair = (gap: number) => placeAt(placeAt(silence(1, rate), kickSound(rate), 0.3, rate), kickSound(rate), 0.3 + gap, rate);
    expect(detectKicks([pair(0.1)], rate)).toEqual([{ start: 0.3, end: 0.44 }]);
    const merged = detectKicks([pair(0.13)], rate);
    expect(merged).toHaveLength(1);
    expect(merged[0].start).toBe(0.3);
    expect(merged[0].end - merged[0].start).toBeCloseTo(0.27, 9);
  });

  it('merges hits of the left and right channel 50 ms apart into one', () => {
    const left = placeAt(silence(1, rate), kickSound(rate), 0.3, rate);
    const right = placeAt(silence(1, rate), kickSound(rate), 0.35, rate);
    const hits = detectKicks([left, right], rate);
    expect(hits).toHaveLength(1);
    expect(hits[0].start).toBe(0.3);
    expect(hits[0].end - hits[0].start).toBeCloseTo(0.19, 9);
  });
});

describe('windowEnergy', () => {
  const energy = windowEnergy(Float32Array.from([1, 2, 3, 4]));
  it.each([
    { start: 0, length: 2, expected: 5 },
    { start: -2, length: 3, expected: 1 },
    { start: -5, length: 3, expected: 0 },
    { start: 3, length: 10, expected: 16 },
    { start: 6, length: 2, expected: 0 },
    { start: 1, length: 0, expected: 0 },
  ])('E($start, $length) = $expected', ({ start, length, expected }) => {
    expect(energy(start, length)).toBe(expected);
  });
});

describe('kickPitch', () => {
  const r = 1000;
  it.each([
    { hz: 55, expected: 33 },
    { hz: 41.2, expected: 28 },
    { hz: 36, expected: undefined },
  ])('a template sounding $hz Hz gives $expected', ({ hz, expected }) => {
    expect(kickPitch(tone(hz, 0.136, r), r)).toBe(expected);
  });

  it('gives none for a template too short, silent or without a clear tone', () => {
    expect(kickPitch(tone(55, 0.08, r), r)).toBeUndefined();
    expect(kickPitch(new Float32Array(136), r)).toBeUndefined();
    const noise = new Float32Array(136);
    let seed = 7;
    for (let i = 0; i < noise.length; i++) noise[i] = ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) * 2 - 1;
    expect(kickPitch(noise, r)).toBeUndefined();
  });
});

describe('median', () => {
  it.each([
    { values: [], expected: 0 },
    { values: [3, 1, 2], expected: 2 },
    { values: [4, 1, 3, 2], expected: 2.5 },
  ])('of $values is $expected', ({ values, expected }) => {
    expect(median(values)).toBe(expected);
  });
});

describe('analyseKick', () => {
  it('builds a pattern with hits 0.5 s apart from a regular 30 s kick', () => {
    const info = analyseKick([repeated(kickSound(rate), 30, rate, 0.5, 0.25)], rate);
    expect(info).not.toBeNull();
    expect(info!.pattern).toBeDefined();
    expect(info!.pattern!.sampleRate).toBe(1000);
    expect(info!.pattern!.averaged).toHaveLength(136);
    expect(info!.hits).toHaveLength(60);
    info!.hits.forEach((hit, i) => {
      expect(hit.start).toBeCloseTo(0.25 + 0.5 * i, 2);
      expect(hit.end - hit.start).toBeLessThanOrEqual(0.14 + 1e-12);
    });
    expect(info!.calibration).toBeGreaterThanOrEqual(0.4);
    expect(info!.calibration).toBeLessThanOrEqual(2.5);
    expect(info!.kickMidi).toBeGreaterThanOrEqual(28);
    expect(info!.kickMidi).toBeLessThanOrEqual(48);
  });

  it('places a kick that the onset detector misses under a held low note by its template', () => {
    const song = repeated(kickSound(rate), 30, rate, 0.5, 0.25);
    placeAt(song, tone(40, 0.4, rate, 0.3), 10.25, rate);
    expect(detectKickRegions([song], rate).some((hit) => Math.abs(hit.start - 10.25) < 0.01)).toBe(false);
    const info = analyseKick([song], rate)!;
    expect(info.hits.some((hit) => Math.abs(hit.start - 10.25) < 0.01)).toBe(true);
  });

  it('reports a track with fewer than 3 kicks without pattern, calibration exactly 1', () => {
    const song = placeAt(placeAt(silence(3, rate), kickSound(rate), 0.5, rate), kickSound(rate), 1.5, rate);
    const info = analyseKick([song], rate);
    expect(info).toEqual({
      hits: [
        { start: 0.5, end: expect.closeTo(0.64, 12) },
        { start: 1.5, end: expect.closeTo(1.64, 12) },
      ],
      levelDb: expect.any(Number),
      calibration: 1,
    });
  });

  it('ends each hit at the next one when kicks come closer than 0.14 s', () => {
    const song = silence(2, rate);
    for (const t of [0.3, 0.43, 0.9]) placeAt(song, kickSound(rate, { decay: 0.02 }), t, rate);
    const info = analyseKick([song], rate)!;
    for (let i = 1; i < info.hits.length; i++) expect(info.hits[i].start).toBeGreaterThanOrEqual(info.hits[i - 1].end);
  });

  it('gives null for a silent track', () => {
    expect(analyseKick([silence(5, rate), silence(5, rate)], rate)).toBeNull();
  });
});

describe('bassLanePeaks', () => {
  it('is all zeros for a silent or empty track', () => {
    expect(Array.from(bassLanePeaks([silence(5, rate)], rate, 100))).toEqual(new Array(100).fill(0));
    expect(Array.from(bassLanePeaks([new Float32Array(0)], rate, 4))).toEqual([0, 0, 0, 0]);
    expect(bassLanePeaks([silence(1, rate)], rate, 0)).toHaveLength(0);
  });

  it('shows a held bass tone and hides an isolated click', () => {
    const song = silence(4, rate);
    placeAt(song, tone(60, 1, rate, 0.5), 1, rate);
    song[Math.round(3 * rate)] = 1;
    const peaks = bassLanePeaks([song], rate, 40);
    expect(peaks).toHaveLength(40);
    expect(peaks[15]).toBeGreaterThan(0.3);
    expect(peaks[15]).toBeLessThanOrEqual(1);
    expect(peaks[30]).toBeLessThan(0.01);
    expect(peaks[5]).toBe(0);
  });
});

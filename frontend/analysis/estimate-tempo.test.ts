import { describe, expect, it } from 'vitest';
import { estimateTempo, interpolateAt } from './estimate-tempo';
import { click, placeAt, repeated, silence } from '../testing/test-signals';

const rate = 8000;

describe('interpolateAt', () => {
  it.each([
    { values: [], x: 1, expected: 0 },
    { values: [1, 3], x: 0.5, expected: 2 },
    { values: [1, 3, 7], x: 1.25, expected: 4 },
    { values: [1, 3, 7], x: 2, expected: 7 },
    { values: [1, 3, 7], x: 5.5, expected: 7 },
    { values: [1, 3, 7], x: -0.5, expected: 1 },
  ])('$values at $x is $expected', ({ values, x, expected }) => {
    expect(interpolateAt(values, x)).toBeCloseTo(expected, 12);
  });
});

describe('estimateTempo', () => {
  it.each([75, 90, 100, 112, 120, 128, 140])('a click track at %i BPM gives %i', (bpm) => {
    expect(estimateTempo([repeated(click(rate), 30, rate, 60 / bpm, 0.1)], rate)).toBe(bpm);
  });

  // Even clicks fit every octave of their tempo equally; the prior around 112 BPM decides.
  it.each([
    { bpm: 60, expected: 120 },
    { bpm: 180, expected: 90 },
  ])('an even click track at $bpm BPM is heard at $expected', ({ bpm, expected }) => {
    expect(estimateTempo([repeated(click(rate), 30, rate, 60 / bpm, 0.1)], rate)).toBe(expected);
  });

  it('averages the channels and counts a shorter channel as silent past its end', () => {
    const clicks = repeated(click(rate), 20, rate, 0.5, 0.1);
    expect(estimateTempo([clicks, new Float32Array(100)], rate)).toBe(120);
  });

  it.each([
    { name: 'shorter than 4 s', channels: [repeated(click(rate), 3.99, rate, 0.25)], rate },
    { name: 'sampled below 1,000 Hz', channels: [repeated(click(900), 30, 900, 0.5)], rate: 900 },
    { name: 'silent', channels: [silence(20, rate)], rate },
    { name: 'five clicks', channels: [placeAt(silence(20, rate), repeated(click(rate), 2.4, rate, 0.5), 5, rate)], rate },
    { name: 'without channels', channels: [], rate },
  ])('gives none when $name', ({ channels, rate: r }) => {
    expect(estimateTempo(channels, r)).toBeUndefined();
  });

  it('reads only the middle 75 s of a long track', () => {
    const song = repeated(click(rate), 80, rate, 60 / 97, 0.1);
    const padded = new Float32Array(song.length + 2 * 20 * rate);
    padded.set(song, 20 * rate);
    const tempo = estimateTempo([song], rate);
    expect(tempo).toBe(97);
    expect(estimateTempo([padded], rate)).toBe(tempo);
  });
});

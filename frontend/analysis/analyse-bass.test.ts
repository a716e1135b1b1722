import { describe, expect, it } from 'vitest';
import {
  analyseBass,
  analyseBassSteps,
  measureFramePitches,
  octaveSupport,
  onsetStrength,
  repairPitchGaps,
  segmentRuns,
} from './analyse-bass';
import { kickSound, placeAt, pluck, silence } from '../testing/test-signals';

const rate = 8000;
const hz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);

/** A bass line of plucked notes, one every 0.5 s from 0.3 s on. */
function bassLine(midis: number[], seconds = 0.3 + 0.5 * midis.length + 0.3): Float32Array {
  const x = silence(seconds, rate);
  midis.forEach((m, i) => placeAt(x, pluck(hz(m), 0.45, rate, { decay: 0.5 }), 0.3 + 0.5 * i, rate));
  return x;
}

describe('analyseBass', () => {
  it('finds every note of a plucked line with its pitch and an onset within 10 ms', () => {
    const line = [28, 33, 38, 43, 45, 40, 31, 52, 64];
    const analysis = analyseBass([bassLine(line)], rate, 'stem');
    expect(analysis.candidates.map((c) => c.midi)).toEqual(line);
    analysis.candidates.forEach((c, i) => {
      expect(Math.abs(c.start - (0.3 + 0.5 * i))).toBeLessThanOrEqual(0.01 + 1e-9);
      expect(c.confidence).toBeGreaterThan(0.9);
      expect(c.attack).toBeGreaterThan(0.5);
    });
  });

  it('keeps candidates in order, apart, and inside the track', () => {
    const x = bassLine([33, 35, 36]);
    placeAt(x, pluck(hz(40), 1, rate), x.length / rate - 0.203, rate);
    const duration = x.length / rate;
    const { candidates } = analyseBass([x], rate, 'stem');
    expect(candidates.at(-1)!.end).toBeCloseTo(duration, 12);
    candidates.forEach((c, i) => {
      expect(c.end).toBeGreaterThan(c.start);
      expect(c.end).toBeLessThanOrEqual(duration);
      if (i > 0) expect(c.start).toBeGreaterThanOrEqual(candidates[i - 1].end);
    });
  });

  it('gives back the track-long signals of its pitch search once its candidates are made', () => {
    const x = bassLine([33, 40]);
    const steps = analyseBassSteps([x], rate, 'dsp', [x.slice()]);
    const search = steps.next();
    if (search.done) throw new Error('no pitch search');
    const input = search.value;
    expect([input.bass.length, input.pitchSource.length]).toEqual([x.length / 2, x.length / 2]);
    const end = steps.next(measureFramePitches(input, 0, input.energy.length));
    expect(end.done && end.value.candidates.map((c) => c.midi)).toEqual([33, 40]);
    expect([input.bass.length, input.pitchSource.length]).toEqual([0, 0]);
  });

  it('gives a silent track no candidates and references of -120 dB', () => {
    expect(analyseBass([silence(3, rate), silence(3, rate)], rate, 'dsp')).toEqual({
      version: 1,
      source: 'dsp',
      candidates: [],
      rmsRef: -120,
      lowRef: -120,
      coreRef: -120,
    });
  });

  it('analyses "ai" exactly as "stem"', () => {
    const x = bassLine([36, 43]);
    const stem = analyseBass([x], rate, 'stem');
    expect(analyseBass([x], rate, 'ai')).toEqual({ ...stem, source: 'ai' });
  });

  it('reads the louder channel of uncorrelated stereo and averages correlated stereo', () => {
    const line = bassLine([33, 40]);
    const other = bassLine([45, 47]).map((v) => v * 0.3);
    expect(analyseBass([other, line], rate, 'stem').candidates.map((c) => c.midi)).toEqual([33, 40]);
    const quieter = line.map((v) => v * 0.8);
    expect(analyseBass([line, quieter], rate, 'stem').candidates.map((c) => c.midi)).toEqual([33, 40]);
  });

  it('measures kick fields only with a kick stem, and leaves its input unchanged', () => {
    const x = bassLine([33, 40, 36]);
    const copy = Float32Array.from(x);
    const plain = analyseBass([x], rate, 'stem');
    expect(x).toEqual(copy);
    expect(plain).not.toHaveProperty('kickRef');
    expect(plain).not.toHaveProperty('kickMidi');
    plain.candidates.forEach((c) => {
      expect(c).not.toHaveProperty('kickDb');
      expect(c).not.toHaveProperty('tailDb');
    });

    const kick = silence(x.length / rate, rate);
    for (let t = 0.3; t < 1.8; t += 0.5) placeAt(kick, kickSound(rate), t, rate);
    const withKick = analyseBass([x], rate, 'stem', [kick]);
    expect(withKick.kickRef).toBeGreaterThan(-30);
    withKick.candidates.forEach((c) => {
      expect(c.kickDb).toBeGreaterThan(-40);
      expect(c.tailDb).toBeLessThan(0);
    });
  });

  it('rejects a rate too low for 10 ms frames', () => {
    expect(() => analyseBass([silence(1, 50)], 50, 'stem')).toThrow();
  });
});

describe('repairPitchGaps', () => {
  const loud = (n: number) => new Float32Array(n).fill(1);
  const run = (pitch: number[], energy = loud(pitch.length), smooth = loud(pitch.length)) => {
    const p = Int16Array.from(pitch);
    const confidence = Float32Array.from(pitch.map((m) => (m === 0 ? 0 : 0.9)));
    repairPitchGaps(p, confidence, energy, smooth, 0.01);
    return { pitch: Array.from(p), confidence: Array.from(confidence) };
  };

  it.each([
    { name: 'a one-frame octave flip inside a held note', pitch: [40, 40, 52, 40, 40], repaired: [40, 40, 40, 40, 40] },
    { name: 'an unvoiced gap of 5 frames', pitch: [40, 0, 0, 0, 0, 0, 40], repaired: [40, 40, 40, 40, 40, 40, 40] },
    { name: 'a gap a semitone off', pitch: [40, 41, 41, 0, 40], repaired: [40, 40, 40, 40, 40] },
    { name: 'a gap of 6 frames', pitch: [40, 0, 0, 0, 0, 0, 0, 40], repaired: [40, 0, 0, 0, 0, 0, 0, 40] },
    { name: 'a longer gap of another note', pitch: [40, 43, 43, 40], repaired: [40, 43, 43, 40] },
    { name: 'a gap between two pitches', pitch: [40, 0, 41], repaired: [40, 0, 41] },
  ])('$name', ({ pitch, repaired }) => {
    expect(run(pitch).pitch).toEqual(repaired);
  });

  it('bridges the confidence over a repaired gap', () => {
    const p = Int16Array.from([40, 52, 40]);
    const confidence = Float32Array.from([0.9, 0.5, 0.8]);
    repairPitchGaps(p, confidence, new Float32Array(3).fill(1), new Float32Array(3).fill(1), 0.01);
    expect(Array.from(confidence)).toEqual([0.9, 0.8, 0.8].map(Math.fround));
  });

  it('leaves a silent gap and a longer gap before a louder pluck alone', () => {
    expect(run([40, 0, 40], Float32Array.from([1, 0.001, 1])).pitch).toEqual([40, 0, 40]);
    expect(run([40, 0, 0, 40], loud(4), Float32Array.from([1, 1, 1, 1.3])).pitch).toEqual([40, 0, 0, 40]);
  });
});

describe('segmentRuns', () => {
  /** A note held 30 frames, plucked again at frame `again` after its level fell to 20 %. */
  function replucked(again: number) {
    const frames = 30;
    const pitch = new Int16Array(frames).fill(40);
    const smooth = new Float32Array(frames);
    const onset = new Float32Array(frames);
    for (let t = 0; t < frames; t++) smooth[t] = t < again ? 1 - (0.8 * t) / (again - 1) : 1;
    onset[0] = 1;
    onset[again] = 0.8;
    return segmentRuns(pitch, smooth, onset);
  }

  it('splits a re-attack 110 ms into a note but not one at 100 ms', () => {
    expect(replucked(11)).toEqual([
      [0, 11],
      [11, 30],
    ]);
    expect(replucked(10)).toEqual([[0, 30]]);
  });

  it('keeps voiced runs of 3 frames and drops runs of 2 and unvoiced runs', () => {
    const pitch = Int16Array.from([0, 40, 40, 0, 41, 41, 41, 0, 0, 0, 0]);
    const flat = new Float32Array(pitch.length).fill(1);
    expect(segmentRuns(pitch, flat, new Float32Array(pitch.length))).toEqual([[4, 7]]);
    expect(segmentRuns(new Int16Array(0), new Float32Array(0), new Float32Array(0))).toEqual([]);
  });
});

describe('onsetStrength', () => {
  it('is 1 at a clear rise and 0 on a steady level', () => {
    const smooth = Float32Array.from([0, 0, 0, 0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1]);
    const onset = onsetStrength(smooth, smooth);
    expect(onset[4]).toBe(1);
    expect(onset[9]).toBe(0);
    expect(onset.every((v) => v >= 0 && v <= 1)).toBe(true);
  });
});

describe('octaveSupport', () => {
  const a = 4000;
  it('is high for a note whose odd harmonics of half its frequency sound, low for a plain note', () => {
    const plain = pluck(hz(45), 0.3, a);
    const low = pluck(hz(33), 0.3, a);
    expect(octaveSupport(plain, a, 0, plain.length, 45)).toBeLessThan(0.05);
    expect(octaveSupport(low, a, 0, low.length, 45)).toBeGreaterThan(0.5);
  });

  it('is 0 without a lower octave on the bass or for a stretch too short', () => {
    const x = pluck(hz(36), 0.3, a);
    expect(octaveSupport(x, a, 0, x.length, 39)).toBe(0);
    expect(octaveSupport(x, a, 0, 80, 45)).toBe(0);
  });
});

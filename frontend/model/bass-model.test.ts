import { describe, expect, it } from 'vitest';
import { bassStrings, fretDistance, highestMidi, lowestMidi, noteIndexAt, noteName, type Note } from './bass-model';

describe('bass model', () => {
  it('spans E1 to E4 on four strings tuned E A D G', () => {
    expect(bassStrings.map((s) => `${s.name}${s.open}`)).toEqual(['E28', 'A33', 'D38', 'G43']);
    expect([lowestMidi, highestMidi]).toEqual([28, 64]);
  });

  it.each([
    [28, 'E1'],
    [33, 'A1'],
    [37, 'C\u266F2'],
    [42, 'F\u266F2'],
    [60, 'C4'],
    [64, 'E4'],
  ])('names MIDI %i %s', (midi, name) => {
    expect(noteName(midi)).toBe(name);
  });

  it('measures fret distances on an 864 scale', () => {
    expect(fretDistance(0)).toBe(0);
    expect(fretDistance(12)).toBeCloseTo(432, 9);
    expect(fretDistance(21)).toBeCloseTo(607.13, 2);
  });
});

describe('noteIndexAt', () => {
  const notes: Note[] = [
    { midi: 28, start: 0, end: 0.5 },
    { midi: 33, start: 1, end: 1.5 },
    { midi: 38, start: 1.5, end: 2 },
  ];

  it.each([
    [-1, 0],
    [0, 0],
    [0.49, 0],
    [0.5, 1], // a note ending exactly now is finished
    [0.75, 1], // in the gap before note 1
    [1.5, 2],
    [1.99, 2],
    [2, 3],
    [10, 3],
  ])('at %f s gives %i', (time, index) => {
    expect(noteIndexAt(notes, time)).toBe(index);
  });

  it('gives 0 on an empty list', () => {
    expect(noteIndexAt([], 3)).toBe(0);
  });

  it('agrees with a linear scan on a long line', () => {
    const line: Note[] = Array.from({ length: 101 }, (_, i) => ({ midi: 40, start: i * 0.3, end: i * 0.3 + 0.2 }));
    for (let t = -0.05; t < 31; t += 0.05) {
      const expected = line.findIndex((n) => n.end > t);
      expect(noteIndexAt(line, t)).toBe(expected === -1 ? line.length : expected);
    }
  });
});

import { describe, expect, it } from 'vitest';
import {
  boardOrientation,
  fretLine,
  fretMiddle,
  landmarkFrets,
  markerPoint,
  stringAcross,
  type OrientationSettings,
} from './fretboard-geometry';

describe('neck tables', () => {
  it('places the nut, the octave and the last fret', () => {
    expect(fretLine).toHaveLength(22);
    expect(fretLine[0]).toBe(9);
    expect(fretLine[12]).toBeCloseTo(9 + (88.5 * 432) / (864 * (1 - 2 ** (-21 / 12))), 10);
    expect(fretLine[12]).toBeCloseTo(71.972, 3);
    expect(fretLine[21]).toBeCloseTo(97.5, 10);
    for (let f = 1; f <= 21; f += 1) expect(fretLine[f]).toBeGreaterThan(fretLine[f - 1]);
  });

  it('plays the open string before the nut and fretted notes between wires', () => {
    expect(fretMiddle[0]).toBe(5.5);
    expect(fretMiddle[1]).toBeCloseTo((fretLine[0] + fretLine[1]) / 2, 12);
    expect(fretMiddle[21]).toBeCloseTo((fretLine[20] + fretLine[21]) / 2, 12);
  });

  it.each([
    [0, 9, 70.25],
    [3, 9, 29.75],
    [0, 97.5, 77.75],
    [3, 97.5, 22.25],
    [1, 53.25, 50 + 0.5 * 16],
  ])('string %i at along %f lies at across %f', (string, along, across) => {
    expect(stringAcross(string, along)).toBeCloseTo(across, 10);
  });

  it('marks the inlay frets', () => {
    expect([...landmarkFrets]).toEqual([3, 5, 7, 9, 12, 15, 17, 19, 21]);
  });
});

const orientations: [OrientationSettings['orientation'], boolean, boolean, number, number][] = [
  ['horizontal', false, false, 1, 1],
  ['horizontal', true, false, 1, -1],
  ['horizontal', false, true, -1, 1],
  ['horizontal', true, true, -1, -1],
  ['vertical', false, false, 1, 1],
  ['vertical', true, false, 1, -1],
  ['vertical', false, true, 1, -1],
  ['vertical', true, true, 1, 1],
];

describe('boardOrientation and markerPoint', () => {
  it.each(orientations)('%s invert=%s left=%s gives along %i across %i', (orientation, invertStrings, leftHanded, along, across) => {
    expect(boardOrientation({ orientation, invertStrings, leftHanded })).toEqual({ along, across });
  });

  it('puts the canonical marker just behind the fret wire', () => {
    expect(markerPoint(0, 0)).toEqual({ x: 5.5, y: stringAcross(0, 5.5) });
    const r = 0.65 * fretMiddle[5] + 0.35 * fretLine[5];
    expect(markerPoint(2, 5)).toEqual({ x: r, y: stringAcross(2, r) });
    expect(markerPoint(2, 5).x).toBeLessThan(fretLine[5]);
    expect(markerPoint(2, 5).x).toBeGreaterThan(fretMiddle[5]);
  });

  it.each(orientations)('%s invert=%s left=%s maps every position by the signs', (orientation, invertStrings, leftHanded, along, across) => {
    for (const [string, fret] of [[0, 0], [3, 21], [1, 12], [2, 3]]) {
      const canonical = markerPoint(string, fret);
      const o = 50 + (canonical.x - 50) * along;
      const a = 50 + (canonical.y - 50) * across;
      const point = markerPoint(string, fret, { orientation, invertStrings, leftHanded });
      const expected = orientation === 'horizontal' ? { x: o, y: a } : { x: 100 - a, y: o };
      expect(point.x).toBeCloseTo(expected.x, 12);
      expect(point.y).toBeCloseTo(expected.y, 12);
    }
  });

  it('keeps the headstock at the top of a vertical board and the E string on the left', () => {
    const plain = { orientation: 'vertical', invertStrings: false, leftHanded: false } as const;
    expect(markerPoint(0, 1, plain).y).toBeLessThan(markerPoint(0, 12, plain).y);
    expect(markerPoint(0, 5, plain).x).toBeLessThan(markerPoint(3, 5, plain).x);
    // Both options on look like the plain vertical board.
    expect(markerPoint(0, 5, { ...plain, invertStrings: true, leftHanded: true })).toEqual(markerPoint(0, 5, plain));
  });
});

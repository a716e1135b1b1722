import { describe, expect, it } from 'vitest';
import type { Note, Position } from '../../model/bass-model';
import { fretLine, markerPoint } from './fretboard-geometry';
import { collectLookAhead, collectLookAheadInto, createLookAheadList, handPath, handPathCode, pathPoints, spotLook } from './look-ahead';

const pos = (string: number, fret: number, anchor = 1): Position => ({ string, fret, anchor, finger: fret === 0 ? 0 : 1 });
const line = (...starts: number[]): Note[] => starts.map((start) => ({ midi: 40, start, end: start + 0.05 }));

describe('collectLookAhead', () => {
  it('skips the sounding note, keeps the window edge and dedupes by string and fret', () => {
    const notes = line(1.0, 1.2, 1.5, 1.9, 2.0);
    const positions = [pos(0, 3), pos(1, 2), pos(1, 2), pos(2, 0), pos(3, 5)];
    const entries = collectLookAhead(notes, positions, 1.0, 0.9, null);
    expect(entries.map((e) => [e.position.string, e.position.fret])).toEqual([[1, 2], [2, 0]]);
    expect(entries[0].delay).toBeCloseTo(0.2, 12); // the earlier of the two equal positions
    expect(entries[1].delay).toBeCloseTo(0.9, 12); // exactly at t + h
    expect(spotLook(entries[1].delay, 0.9).opacity).toBeCloseTo(0.14, 12);
  });

  it('looks half as far at half tempo', () => {
    const notes = line(1.3, 1.6);
    const entries = collectLookAhead(notes, [pos(0, 1), pos(0, 2)], 1.0, 0.9 * 0.5, null);
    expect(entries.map((e) => e.position.fret)).toEqual([1]);
  });

  it('stops after five entries', () => {
    const notes = line(0.1, 0.2, 0.3, 0.4, 0.5, 0.6);
    const positions = [1, 2, 3, 4, 5, 6].map((f) => pos(0, f));
    expect(collectLookAhead(notes, positions, 0, 2, null)).toHaveLength(5);
  });

  it('fills one list frame after frame with the same entry objects, as a fresh collection would', () => {
    const notes = line(0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 1.5);
    const positions = [1, 2, 3, 4, 5, 6, 7].map((f) => pos(0, f));
    const list = createLookAheadList();
    const frames = [0, 0.35, 0.45, 0.8, 1.6, 0];
    let objects: object[] = [];
    for (const t of frames) {
      collectLookAheadInto(list, notes, positions, t, 0.9, null);
      expect(list.entries.slice(0, list.count)).toEqual(collectLookAhead(notes, positions, t, 0.9, null));
      if (t === 0) objects = objects.length === 0 ? list.entries.slice() : objects;
    }
    // The last frame (t = 0 again, five entries) used the objects of the first.
    expect(list.entries.slice(0, 5)).toEqual(objects.slice(0, 5));
    expect(list.entries.slice(0, 5).every((entry, k) => entry === objects[k])).toBe(true);
  });

  const loopLine = line(9.0, 10.0, 10.3, 10.7, 10.75, 11.85, 11.95, 12.0);
  const loopPositions = loopLine.map((_, i) => pos(i % 4, i + 1));

  it('wraps at the end of an enabled loop from 10 to 12 s at t = 11.8', () => {
    const entries = collectLookAhead(loopLine, loopPositions, 11.8, 0.9, { start: 10, end: 12, enabled: true });
    expect(entries.map((e) => e.position.fret)).toEqual([6, 7, 2, 3, 4]);
    expect(entries.map((e) => e.delay)).toEqual([
      expect.closeTo(0.05, 12),
      expect.closeTo(0.15, 12),
      expect.closeTo(0.2, 12),
      expect.closeTo(0.5, 12),
      expect.closeTo(0.9, 12),
    ]);
  });

  it.each([
    ['a disabled loop', { start: 10, end: 12, enabled: false }],
    ['a playhead outside the loop', { start: 10, end: 11.5, enabled: true }],
  ])('ignores %s', (_, loop) => {
    const entries = collectLookAhead(loopLine, loopPositions, 11.8, 0.9, loop);
    expect(entries.map((e) => e.position.fret)).toEqual([6, 7, 8]);
  });
});

describe('handPath', () => {
  it('draws from the current position through the next three with a four-fret box', () => {
    const entries = [pos(0, 0), pos(1, 7, 5), pos(2, 9, 6), pos(3, 2)].map((position, i) => ({ position, delay: i }));
    const path = handPath(entries, pos(0, 3));
    expect(path.points.map((p) => p.fret)).toEqual([3, 0, 7, 9]);
    expect(path.boxStart).toBe(fretLine[4]);
    expect(path.boxLength).toBeCloseTo(fretLine[8] - fretLine[4], 12);
    expect(path.key).toBe(`0/3 0/0 1/7 2/9/${fretLine[4]}/${fretLine[8] - fretLine[4]}`);
  });

  it('has no box for open strings only and no current point without entries', () => {
    const path = handPath([{ position: pos(1, 0), delay: 0.1 }], null);
    expect(path).toMatchObject({ boxStart: 0, boxLength: 0, hasBox: false });
    expect(handPath([], pos(0, 3)).points).toEqual([]);
  });

  it('reads only the first count entries of a reused list', () => {
    const entries = [pos(0, 5, 5), pos(1, 7, 5), pos(2, 9, 6)].map((position, i) => ({ position, delay: i }));
    expect(handPath(entries, pos(0, 3), 1).points.map((p) => p.fret)).toEqual([3, 5]);
    expect(handPath(entries, pos(0, 3), 0)).toMatchObject({ points: [], hasBox: false });
  });

  it('limits the box at fret 21', () => {
    const path = handPath([{ position: pos(3, 21, 20), delay: 0 }], null);
    expect(path.boxStart + path.boxLength).toBe(fretLine[21]);
  });

  it('writes the polyline in each drawing orientation', () => {
    const h = markerPoint(0, 3);
    const v = markerPoint(0, 3, { orientation: 'vertical', invertStrings: false, leftHanded: false });
    expect(pathPoints([pos(0, 3), pos(0, 3)], 'horizontal')).toBe(`${h.x},${h.y} ${h.x},${h.y}`);
    expect(pathPoints([pos(0, 3)], 'vertical')).toBe(`${v.x},${v.y}`);
  });
});

describe('handPathCode', () => {
  const entries = (...positions: Position[]) => positions.map((position, i) => ({ position, delay: i }));
  // Each a path the look-ahead can draw; two of them differ only in the hand's anchor, one only in a
  // current position that is not drawn, one only in a fourth entry that is not drawn.
  const cases: [string, ReturnType<typeof entries>, Position | null, number?][] = [
    ['nothing ahead', entries(), pos(0, 3)],
    ['nothing ahead, no current', entries(), null],
    ['one open string', entries(pos(1, 0)), null],
    ['one open string after a note', entries(pos(1, 0)), pos(0, 3)],
    ['three notes', entries(pos(0, 5, 5), pos(1, 7, 5), pos(2, 9, 6)), pos(0, 3)],
    ['three notes, another anchor', entries(pos(0, 5, 4), pos(1, 7, 5), pos(2, 9, 6)), pos(0, 3)],
    ['three notes, a fourth after', entries(pos(0, 5, 5), pos(1, 7, 5), pos(2, 9, 6), pos(3, 2)), pos(0, 3)],
    ['two of a reused list', entries(pos(0, 5, 5), pos(1, 7, 5), pos(2, 9, 6)), pos(0, 3), 2],
    ['the top fret', entries(pos(3, 21, 20)), null],
    ['the strings swapped', entries(pos(1, 5, 5), pos(0, 7, 5)), pos(0, 3)],
  ];

  it('tells two paths apart exactly when they draw differently', () => {
    for (const [nameA, listA, currentA, countA] of cases) {
      for (const [nameB, listB, currentB, countB] of cases) {
        const a = handPath(listA, currentA, countA ?? listA.length);
        const b = handPath(listB, currentB, countB ?? listB.length);
        const same = handPathCode(listA, currentA, countA ?? listA.length) === handPathCode(listB, currentB, countB ?? listB.length);
        expect(same, `${nameA} / ${nameB}`).toBe(a.key === b.key && a.hasBox === b.hasBox);
      }
    }
  });

  it('is not a number for a position it cannot hold in one number', () => {
    expect(handPathCode(entries(pos(9, 5)), null)).toBeNaN();
    expect(handPathCode(entries(pos(0, 40)), pos(0, 3))).toBeNaN();
    expect(handPathCode(entries(pos(0, 5)), pos(0, 2.5))).toBeNaN();
  });

  it('never lets one place run into the next', () => {
    // The highest place the code would hold on an eight-string neck spills into the place beside it.
    const high = handPathCode(entries(pos(0, 0), pos(1, 5, 5)), pos(7, 31));
    const other = handPathCode(entries(pos(0, 1, 5), pos(1, 5, 5)), null);
    expect(handPath(entries(pos(0, 0), pos(1, 5, 5)), pos(7, 31)).key).not.toBe(handPath(entries(pos(0, 1, 5), pos(1, 5, 5)), null).key);
    expect(high).not.toBe(other);
  });
});

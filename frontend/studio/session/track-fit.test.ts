import { describe, expect, it } from 'vitest';
import type { Note } from '../../model/bass-model';
import { checkNotesFit, stemMatchesMix } from './track-fit';

const endingAt = (end: number): Note[] => [
  { midi: 33, start: 0, end: 0.5 },
  { midi: 36, start: 1, end },
];

describe('checkNotesFit', () => {
  it.each([
    ['no notes', [], 0, true],
    ['notes ending at the song end', endingAt(10), 10, true],
    ['notes ending within rounding of the end', endingAt(10.002), 10, true],
    ['notes ending past the end', endingAt(10.003), 10, false],
  ] as const)('%s', (_name, notes, duration, fits) => {
    const check = () => checkNotesFit(notes, duration);
    if (fits) expect(check).not.toThrow();
    else expect(check).toThrow('Notes extend past the end of the full song. Check that the files are from the same project.');
  });
});

describe('stemMatchesMix', () => {
  it.each([
    ['no song', undefined, 10, false],
    ['no stem', 10, undefined, false],
    ['equal lengths', 10, 10, true],
    ['lengths within a decoder pad', 10, 10.12, true],
    ['another recording', 10, 10.13, false],
  ] as const)('%s', (_name, mix, stem, matches) => {
    const session = {
      ...(mix === undefined ? {} : { mix: { duration: mix } }),
      ...(stem === undefined ? {} : { stem: { duration: stem } }),
    };
    expect(stemMatchesMix(session)).toBe(matches);
  });
});

import { describe, expect, it } from 'vitest';
import type { Note } from '../../model/bass-model';
import type { Loop } from '../../model/loop';
import { nextNoteAcrossLoop } from './next-note-across-loop';

const notes: Note[] = [
  { midi: 28, start: 1, end: 2 },
  { midi: 33, start: 10.5, end: 11 },
  { midi: 38, start: 11.2, end: 11.8 },
  { midi: 43, start: 13, end: 14 },
];
const loop: Loop = { start: 10, end: 12, enabled: true };

describe('nextNoteAcrossLoop', () => {
  it.each([
    ['no loop: the note at the index', 1, 5, null, { index: 1, at: 10.5 }],
    ['a disabled loop is no loop', 3, 11.5, { ...loop, enabled: false }, { index: 3, at: 13 }],
    ['outside the loop', 3, 12.5, loop, { index: 3, at: 13 }],
    ['a note still inside the loop', 2, 10.8, loop, { index: 2, at: 11.2 }],
    ['past the loop end: wraps to the loop first note', 3, 11.9, loop, { index: 1, at: 12.5 }],
    ['index past the end, no loop: nothing follows', 4, 15, null, { index: -1, at: null }],
    ['index past the end inside a loop: wraps', 4, 14.5, { start: 13.5, end: 16, enabled: true }, { index: 3, at: 16 }],
    ['a loop with no note inside: nothing follows', 1, 5, { start: 4, end: 6, enabled: true }, { index: -1, at: null }],
  ] as const)('%s', (_name, index, t, l, expected) => {
    expect(nextNoteAcrossLoop(notes, index, t, l)).toEqual(expected);
  });

  it('a note already sounding at the loop start is heard from the wrap itself', () => {
    expect(nextNoteAcrossLoop(notes, 4, 13.9, { start: 13.5, end: 14.2, enabled: true })).toEqual({ index: 3, at: 14.2 });
  });

  it('fills the record it is given, also when nothing follows', () => {
    const into = { index: 7, at: 99 as number | null };
    expect(nextNoteAcrossLoop(notes, 3, 11.9, loop, into)).toBe(into);
    expect(into).toEqual({ index: 1, at: 12.5 });
    expect(nextNoteAcrossLoop(notes, 4, 15, null, into)).toBe(into);
    expect(into).toEqual({ index: -1, at: null });
  });
});

import { describe, expect, it } from 'vitest';
import { overscanRows, rowWindow } from './note-table-window';

describe('rowWindow', () => {
  it.each([
    ['a short list whole', 12, 0, 300, 25, undefined, { first: 0, last: 12 }],
    ['the top of a long list', 3000, 0, 300, 25, undefined, { first: 0, last: 12 + overscanRows }],
    ['the rows around the scrolled place', 3000, 1500 * 25, 300, 25, undefined, { first: 1500 - overscanRows, last: 1512 + overscanRows }],
    ['the end of a long list', 3000, 2990 * 25, 300, 25, undefined, { first: 2990 - overscanRows, last: 3000 }],
    ['past a list that shrank', 10, 5000, 300, 25, undefined, { first: 0, last: 10 }],
    ['a revealed row out of view', 3000, 0, 300, 25, 2000, { first: 2000 - overscanRows, last: 2012 + overscanRows }],
    ['a revealed row in view, without a move', 3000, 0, 300, 25, 5, { first: 0, last: 12 + overscanRows }],
    ['an unmeasured list by an estimated height', 3000, 27 * 1000, 0, 0, undefined, { first: 1000 - overscanRows, last: 1000 + overscanRows }],
    ['no rows', 0, 0, 300, 25, undefined, { first: 0, last: 0 }],
  ])('lays out %s', (_, count, scrollTop, viewport, rowHeight, reveal, expected) => {
    expect(rowWindow(count, scrollTop, viewport, rowHeight, reveal)).toEqual(expected);
  });
});

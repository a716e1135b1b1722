// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note, Position } from '../../model/bass-model';
import { buildNoteCards, positionText, type NoteCards } from './note-cards';

const language = vi.hoisted(() => ({ current: 'en' as 'pl' | 'en' }));
vi.mock('../../text/text', () => ({
  currentLanguage: () => language.current,
  pickText: (pair: readonly [string, string]) => pair[language.current === 'en' ? 1 : 0],
  setPlainText: (el: Element, text: string) => {
    el.textContent = text;
  },
}));

const note = (midi: number, start: number, end: number): Note => ({ midi, start, end });
const pos = (string: number, fret: number, anchor: number, finger: number): Position => ({ string, fret, anchor, finger });
const text = (id: string) => document.getElementById(id)!.textContent;

let cards: NoteCards;

beforeEach(() => {
  language.current = 'en';
  document.body.innerHTML = `
    <strong id="current-note">—</strong><span id="current-position"></span>
    <strong id="next-note">—</strong><span id="next-position"></span>
    <p id="shift"></p>`;
  cards = buildNoteCards(document);
});

describe('showNoteCards', () => {
  it('names the notes and where to play them, and a rest', () => {
    cards.showNoteCards(note(28, 0, 1), note(31, 1, 2), pos(0, 0, 1, 0), pos(0, 3, 1, 4), null);
    expect([text('current-note'), text('current-position'), text('next-note'), text('next-position')]).toEqual([
      'E1',
      'Open E string',
      'G1',
      'E string · fret 3 · finger 4',
    ]);
    cards.showNoteCards(null, null, null, null, null);
    cards.showCountdown(null);
    expect([text('current-note'), text('next-note'), text('current-position'), text('next-position'), text('shift')]).toEqual([
      'Rest',
      '—',
      '',
      '',
      '',
    ]);
  });

  it.each([
    ['en', pos(1, 7, 5, 3), 'Shift toward the body'],
    ['pl', pos(1, 7, 5, 3), 'Dłoń w stronę korpusu'],
    ['en', pos(0, 1, 1, 1), 'Shift toward the headstock'],
    ['pl', pos(0, 1, 1, 1), 'Dłoń w stronę główki'],
    ['en', pos(0, 4, 3, 2), ''],
  ] as const)('in %s hints %j → %s', (lang, nextPos, hint) => {
    language.current = lang;
    cards.showNoteCards(note(36, 0, 1), note(40, 1, 2), pos(0, 3, 3, 1), nextPos, null);
    cards.showCountdown(null);
    expect(text('shift')).toBe(hint);
  });

  it('hints the shift from the previous position during a rest, and counts down instead while waiting', () => {
    cards.showNoteCards(null, note(43, 5, 6), null, pos(3, 0, 1, 0), pos(1, 7, 5, 3));
    cards.showCountdown(1.04);
    expect(text('shift')).toBe('In 1.0 s');
    cards.showCountdown(null);
    expect(text('shift')).toBe('Shift toward the headstock');
    language.current = 'pl';
    cards.showCountdown(0.06);
    expect(text('shift')).toBe('Za 0,1 s');
  });
});

describe('the cards shown again', () => {
  it('show the same notes and places in the language switched to, also after many others', () => {
    const show = () => cards.showNoteCards(note(36, 0, 1), note(40, 1, 2), pos(0, 3, 3, 1), pos(1, 12, 10, 2), null);
    show();
    expect([text('current-note'), text('next-position')]).toEqual(['C2', 'A string · fret 12 · finger 2']);
    for (let string = 0; string < 4; string++) {
      for (let fret = 0; fret <= 24; fret++) {
        for (let finger = 0; finger <= 4; finger++) {
          cards.showNoteCards(note(28 + fret, 0, 1), null, pos(string, fret, 1, finger), null, null);
          expect(text('current-position')).toBe(positionText(pos(string, fret, 1, finger)));
        }
      }
    }
    language.current = 'pl';
    show();
    expect([text('current-note'), text('next-position')]).toEqual(['C2', 'Struna A · próg 12 · palec 2']);
    language.current = 'en';
    show();
    expect(text('current-position')).toBe('E string · fret 3 · finger 1');
  });
});

describe('positionText', () => {
  it('names strings, frets and fingers in both languages', () => {
    expect(positionText(pos(3, 0, 1, 0))).toBe('Open G string');
    language.current = 'pl';
    expect(positionText(pos(3, 0, 1, 0))).toBe('Pusta struna G');
    expect(positionText(pos(1, 2, 1, 2))).toBe('Struna A · próg 2 · palec 2');
  });
});

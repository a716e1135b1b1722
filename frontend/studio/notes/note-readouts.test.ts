// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { startTestStudio } from '../../testing/studio-test-services';
import { noteRowTexts, pitchList, polishNoteNoun } from './note-readouts';
import { overscanRows } from './note-table-window';

afterEach(() => {
  document.body.innerHTML = '';
});

describe('note readouts', () => {
  it.each([
    [1, 'nuta'],
    [2, 'nuty'],
    [4, 'nuty'],
    [5, 'nut'],
    [12, 'nut'],
    [22, 'nuty'],
    [25, 'nut'],
    [0, 'nut'],
  ])('%i %s', (n, noun) => {
    expect(polishNoteNoun(n)).toBe(noun);
  });

  it('lists distinct pitches lowest first and writes a row with three decimals', () => {
    expect(pitchList([{ midi: 40, start: 0, end: 1 }, { midi: 28, start: 1, end: 2 }, { midi: 40, start: 2, end: 3 }])).toBe('E1 · E2');
    expect(noteRowTexts({ midi: 45, start: 1.23456, end: 1.5 }, { string: 1, fret: 12, anchor: 12, finger: 1 })).toEqual([
      'A2',
      '1.235 s',
      '0.265 s',
      'A / 12',
    ]);
  });

  it('the note list opens paused, with a row per note and the edited one pressed', () => {
    const { studio, player } = startTestStudio();
    player.paused = false;
    studio.session.editing = 2;
    document.getElementById('open-note-set')!.click();
    expect(player.paused).toBe(true);
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('#note-rows button')];
    expect(buttons).toHaveLength(12);
    expect(buttons[2]!.getAttribute('aria-pressed')).toBe('true');
    expect(buttons[1]!.getAttribute('aria-label')).toBe('G1, start 0.680 s');
    expect(document.getElementById('empty-notes')!.hidden).toBe(true);
    studio.session.notes = [];
    studio.refreshNotes();
    expect(document.querySelectorAll('#note-rows tr')).toHaveLength(0);
    expect(document.getElementById('empty-notes')!.hidden).toBe(false);
    expect(document.getElementById('source-details')!.textContent).toBe('0 notes · synth bass');
  });

  it('keeps the rows of an open list and rewrites only what changed', () => {
    const { studio } = startTestStudio();
    document.getElementById('open-note-set')!.click();
    const before = [...document.querySelectorAll('#note-rows tr')];
    studio.session.notes = studio.session.notes.map((note, i) => (i === 3 ? { ...note, midi: 36 } : note)).slice(0, 11);
    studio.refreshNotes();
    const after = [...document.querySelectorAll('#note-rows tr')];
    expect(after).toEqual(before.slice(0, 11));
    expect(after.every((row, i) => row === before[i])).toBe(true);
    expect([...(after[3] as HTMLTableRowElement).cells].map((cell) => cell.textContent)).toEqual(['C2', '1.600 s', '0.640 s', 'A / 3']);
    expect(after[3]!.querySelector('button')!.getAttribute('aria-label')).toBe('C2, start 1.600 s');
  });

  it('writes after a save only the rows whose note, place or press changed', () => {
    const { studio } = startTestStudio();
    document.getElementById('open-note-set')!.click();
    const rows = [...document.querySelectorAll<HTMLTableRowElement>('#note-rows tr')];
    const shown = () => rows.map((row) => [row.querySelector('button')!.getAttribute('data-note'), ...[...row.cells].map((cell) => cell.textContent)].join(' '));
    rows[7]!.querySelector('button')!.click();
    const before = shown();
    const touched = new Set<Node>();
    const observer = new MutationObserver((records) => records.forEach((record) => touched.add(record.target)));
    observer.observe(document.getElementById('note-rows')!, { subtree: true, attributes: true, characterData: true, childList: true });
    // E2 of 4.0 s moves into the rest after the first note: the rows from there to its old place shift.
    (document.getElementById('start') as HTMLInputElement).value = '0.58';
    (document.getElementById('length') as HTMLInputElement).value = '0.1';
    document.getElementById('note-form')!.dispatchEvent(new Event('submit', { cancelable: true }));
    const after = shown();
    observer.takeRecords().forEach((record) => touched.add(record.target));
    const written = rows.map((row) => [...touched].some((node) => row.contains(node)));
    observer.disconnect();
    expect(document.getElementById('edit-status')!.textContent).toBe('Note saved and fingering updated.');
    expect(studio.session.editing).toBe(1);
    expect(written[1]).toBe(true);
    expect(written[7]).toBe(true);
    rows.forEach((_, i) => {
      if (before[i] === after[i] && i !== 1 && i !== 7) expect(written[i], `row ${i}`).toBe(false);
    });
    expect([...document.querySelectorAll('#note-rows [aria-pressed="true"]')].map((b) => b.getAttribute('data-note'))).toEqual(['1']);
  });

  it('shows a saved pitch in the cards and on the timeline through the frame update of the player’s seek', () => {
    const { studio } = startTestStudio();
    document.getElementById('open-note-set')!.click();
    document.querySelector<HTMLElement>('#note-rows button[data-note="3"]')!.click();
    (document.getElementById('pitch') as HTMLSelectElement).value = '36';
    document.getElementById('note-form')!.dispatchEvent(new Event('submit', { cancelable: true }));
    expect(studio.session.notes[3]!.midi).toBe(36);
    expect(document.getElementById('current-note')!.textContent).toBe('C2');
    expect(document.querySelector('#timeline-notes [data-note="3"]')!.textContent).toBe('C2');
  });

  it('lays out a window of a long list that follows its scrolling and keeps the whole length', () => {
    const { studio } = startTestStudio();
    studio.session.notes = Array.from({ length: 2000 }, (_, i) => ({ midi: 28 + (i % 12), start: i * 0.25, end: i * 0.25 + 0.2 }));
    studio.session.duration = 500;
    studio.refreshNotes();
    document.getElementById('open-note-set')!.click();
    const rows = document.getElementById('note-rows')!;
    const table = rows.closest('table')!;
    const noteIndices = () => [...rows.querySelectorAll('button')].map((button) => Number(button.getAttribute('data-note')));
    const spacers = () => [...table.querySelectorAll('tbody')].filter((body) => body !== rows).map((body) => ((body as HTMLElement).hidden ? 0 : parseFloat(body.querySelector('td')!.style.height)));
    expect(noteIndices()).toEqual(Array.from({ length: overscanRows }, (_, i) => i));
    expect(table.getAttribute('aria-rowcount')).toBe('2001');
    expect(spacers()).toEqual([0, (2000 - overscanRows) * 27]);

    const wrap = table.parentElement!;
    wrap.scrollTop = 1000 * 27;
    wrap.dispatchEvent(new Event('scroll'));
    const shown = noteIndices();
    expect(shown[0]).toBe(1000 - overscanRows);
    expect(shown.at(-1)).toBe(999 + overscanRows);
    expect(rows.children[0]!.getAttribute('aria-rowindex')).toBe(String(1000 - overscanRows + 2));
    expect(spacers()).toEqual([(1000 - overscanRows) * 27, (1000 - overscanRows) * 27]);

    // A save rewrites only the rows of the window, which keep their elements.
    const before = [...rows.children];
    studio.session.notes[1000] = { ...studio.session.notes[1000]!, midi: 45 };
    studio.refreshNotes();
    expect([...rows.children].every((row, i) => row === before[i])).toBe(true);
    expect(rows.querySelector('[data-note="1000"]')!.textContent).toBe('A2');
  });
});

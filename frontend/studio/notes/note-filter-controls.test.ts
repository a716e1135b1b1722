// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import type { NoteCandidate } from '../../model/analysis-records';
import type { Note } from '../../model/bass-model';
import {
  applyNoteFilter,
  createNoteFilterControls,
  registerText,
  simplifyText,
  type NoteFilterControls,
} from './note-filter-controls';
import type { NoteFilterSettings } from '../../model/note-selection';
import { createSessionState, type SessionState } from '../session/session-state';
import { setLanguage } from '../../text/text';
import { createTooltips } from '../layout/tooltips';

const markup = `
  <div id="note-filters" hidden>
    <input id="note-register" type="range" min="0" max="0" step="1" value="64" disabled />
    <output id="note-register-label"></output>
    <input id="note-simplify" type="range" min="0" max="1" step="0.05" value="0" disabled />
    <output id="note-simplify-label"></output>
  </div>`;

describe('filter texts', () => {
  it.each([
    [40, 'E2 · 2. próg struny D', 'E2 · fret 2 on D'],
    [43, 'G2 · pusta struna G', 'G2 · open G string'],
    [33, 'A1 · pusta struna A', 'A1 · open A string'],
    [55, 'G3 · 12. próg struny G', 'G3 · fret 12 on G'],
    [64, 'Bez limitu', 'No limit'],
  ])('register %i reads %s / %s', (midi, pl, en) => {
    expect(registerText(midi)).toEqual([pl, en]);
  });

  it.each([
    [0, 'Pełny detal', 'Full detail'],
    [1, 'Tylko baza', 'Essentials'],
    [0.35, '35%', '35%'],
  ])('simplify %d reads %s / %s', (value, pl, en) => {
    expect(simplifyText(value)).toEqual([pl, en]);
  });
});

describe('note-filter controls', () => {
  let controls: NoteFilterControls;
  let frames: (() => void)[];
  let changes: NoteFilterSettings[];
  const $ = (id: string) => document.getElementById(id) as HTMLInputElement;
  const runFrame = () => frames.splice(0).forEach((f) => f());

  beforeEach(() => {
    setLanguage('en');
    document.body.innerHTML = markup;
    frames = [];
    changes = [];
    controls = createNoteFilterControls(document, {
      requestFrame: (f) => frames.push(f),
      cancelFrame: () => {},
    });
    controls.bindNoteFilters((settings) => changes.push(settings));
  });

  it('shows the settings, the labels and the suggestion, in both languages', () => {
    expect([$('note-register').min, $('note-register').max]).toEqual(['40', '64']);
    controls.showNoteFilters(true, false, { maxMidi: 64, simplify: 0.35 }, 55);
    expect($('note-filters').hidden).toBe(false);
    expect($('note-register').disabled).toBe(false);
    expect($('note-register-label').textContent).toBe('∞');
    expect($('note-register').title).toBe('No limit · Suggested G3');
    expect($('note-register').getAttribute('aria-valuetext')).toBe('No limit · Suggested G3');
    expect($('note-simplify-label').textContent).toBe('35%');
    expect($('note-simplify').title).toBe('35%');
    controls.showNoteFilters(true, false, { maxMidi: 40, simplify: 0 });
    setLanguage('pl');
    expect($('note-register-label').textContent).toBe('E2');
    expect($('note-register-label').title).toBe('E2 · 2. próg struny D');
    expect($('note-simplify-label').title).toBe('Pełny detal');
  });

  it('is disabled without settings or while busy, and says why without settings', () => {
    controls.showNoteFilters(true, false);
    expect($('note-register').disabled).toBe(true);
    expect($('note-simplify').disabled).toBe(true);
    expect($('note-filters').title).toBe('Available after analysing a WAV file.');
    controls.showNoteFilters(true, true, { maxMidi: 50, simplify: 0 });
    expect($('note-register').disabled).toBe(true);
    expect($('note-filters').title).toBe('');
    controls.showNoteFilters(false, false, { maxMidi: 50, simplify: 0 });
    expect($('note-filters').hidden).toBe(true);
  });

  it('gives no parked hint back over working sliders when hints come on again', async () => {
    const tooltips = createTooltips(document);
    controls.showNoteFilters(true, false);
    tooltips.setTooltips(false);
    controls.showNoteFilters(true, false, { maxMidi: 50, simplify: 0 });
    // The hint switch's watcher answers after the current task.
    await new Promise((resolve) => setTimeout(resolve, 0));
    tooltips.setTooltips(true);
    tooltips.dispose();
    expect($('note-filters').getAttribute('title') ?? '').toBe('');
    setLanguage('pl');
    expect($('note-filters').getAttribute('title') ?? '').toBe('');
  });

  it('applies at most once per frame, with the values of that frame, and not while disabled', () => {
    controls.showNoteFilters(true, false, { maxMidi: 64, simplify: 0 }, 52);
    for (const value of ['60', '55', '50']) {
      $('note-register').value = value;
      $('note-register').dispatchEvent(new Event('input'));
    }
    $('note-simplify').value = '0.5';
    $('note-simplify').dispatchEvent(new Event('input'));
    expect($('note-register-label').textContent).toBe('D3');
    expect($('note-register').title).toBe('D3 · fret 7 on G · Suggested E3');
    expect(frames).toHaveLength(1);
    expect(changes).toEqual([]);
    runFrame();
    expect(changes).toEqual([{ maxMidi: 50, simplify: 0.5 }]);
    $('note-register').dispatchEvent(new Event('input'));
    controls.showNoteFilters(true, true, { maxMidi: 50, simplify: 0.5 });
    runFrame();
    expect(changes).toHaveLength(1);
  });
});

describe('applyNoteFilter', () => {
  const candidate = (midi: number, start: number, end: number): NoteCandidate =>
    ({ midi, start, end, confidence: 1, level: 1, pitchSpread: 0 }) as unknown as NoteCandidate;
  let session: SessionState;
  let calls: string[];
  const studio = () => ({
    session,
    closeNoteEditor: () => calls.push('close'),
    refreshNotes: () => calls.push('refresh'),
  });

  beforeEach(() => {
    session = createSessionState();
    calls = [];
  });

  it('does nothing without a filter', () => {
    applyNoteFilter(studio(), { maxMidi: 50, simplify: 0 });
    expect(calls).toEqual([]);
  });

  it('re-selects, keeps hand edits, and leaves an unchanged list (and an open form) alone', () => {
    const inserted: Note = { midi: 30, start: 9, end: 9.5 };
    session.duration = 10;
    session.noteFilter = {
      analysis: { source: 'stem', candidates: [candidate(40, 0, 1), candidate(45, 2, 3)] } as never,
      settings: { maxMidi: 64, simplify: 0 },
      edits: { removed: [], inserted: [inserted] },
    };
    session.notes = [];
    applyNoteFilter(studio(), { maxMidi: 64, simplify: 0 });
    expect(calls).toEqual(['close', 'refresh']);
    expect(session.notes).toContainEqual(inserted);
    const before = session.notes;
    calls = [];
    applyNoteFilter(studio(), { maxMidi: 64, simplify: 0 });
    expect(calls).toEqual([]);
    expect(session.notes).toBe(before);
    expect(session.noteFilter.settings).toEqual({ maxMidi: 64, simplify: 0 });
  });
});

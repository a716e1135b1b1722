// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import type { PracticeLog } from '../../input/practice-log';
import type { PracticeEvent, PracticeSession } from '../../input/practice-sessions';
import { createPracticePanel, eventClock, type PracticePanel } from './practice-panel';
import { progressChart } from './progress-chart';
import { setLanguage } from '../../text/text';

const session = (id: string, startedAt: number, more: Partial<PracticeSession> = {}): PracticeSession => ({
  id,
  startedAt,
  notes: 4,
  deviation: 10,
  inTune: 3,
  compared: 2,
  matched: 1,
  ...more,
});

describe('eventClock', () => {
  it.each([
    { time: 65.34, text: '1:05.3' },
    { time: 760, text: '12:40.0' },
    { time: -0.2, text: '0:00.0' },
  ])('places an event at $time s at $text', ({ time, text }) => {
    expect(eventClock({ time, elapsed: 99 })).toBe(text);
  });

  it('falls back to the elapsed time', () => {
    expect(eventClock({ elapsed: 5.26 })).toBe('0:05.3');
  });
});

describe('progressChart', () => {
  it('puts a single session in the middle', () => {
    const chart = progressChart([session('a', 1)], 243, 118);
    expect(chart.inTune).toEqual([{ x: 36 + 200 * 0.5, y: 9 + 0.25 * 100 }]);
    expect(chart.matched).toEqual([{ x: 136, y: 59 }]);
    expect(chart.guides).toEqual([
      { label: '0%', y: 109 },
      { label: '50%', y: 59 },
      { label: '100%', y: 9 },
    ]);
  });

  it('draws sessions oldest first and leaves out matched points without comparisons', () => {
    const chart = progressChart([session('new', 3), session('mid', 2, { compared: 0, matched: 0 }), session('old', 1)], 243, 118);
    expect(chart.inTune.map((p) => p.x)).toEqual([36, 136, 236]);
    expect(chart.matched.map((p) => p.x)).toEqual([36, 236]);
  });
});

describe('practice panel', () => {
  let sessions: PracticeSession[];
  let held: Map<string, PracticeEvent[]>;
  let loads: Map<string, { resolve(events: PracticeEvent[]): void; reject(error: unknown): void }>;
  let panel: PracticePanel;
  const $ = (id: string) => document.getElementById(id)!;

  beforeEach(() => {
    document.body.innerHTML = `
      <dialog id="practice-panel"><p id="practice-empty"></p><figure id="practice-progress"><canvas id="progress-chart"></canvas></figure>
      <div id="practice-history"><table><tbody id="practice-rows"></tbody></table></div><p id="practice-help"></p>
      <section id="practice-take" hidden><div id="practice-take-list" hidden><table><tbody id="practice-take-rows"></tbody></table></div>
      <p id="practice-take-empty" hidden></p></section></dialog>`;
    setLanguage('en');
    sessions = [];
    held = new Map();
    loads = new Map();
    const log = {
      reloadSessions: () => {},
      sessions: () => sessions,
      heldEvents: (id: string) => held.get(id),
      loadPracticeEvents: (id: string) => new Promise<PracticeEvent[]>((resolve, reject) => loads.set(id, { resolve, reject })),
    } as unknown as PracticeLog;
    panel = createPracticePanel(
      {
        panel: $('practice-panel') as HTMLDialogElement,
        rows: $('practice-rows'),
        history: $('practice-history'),
        empty: $('practice-empty'),
        help: $('practice-help'),
        take: $('practice-take'),
        takeRows: $('practice-take-rows'),
        takeList: $('practice-take-list'),
        takeEmpty: $('practice-take-empty'),
        progress: $('practice-progress'),
        chart: $('progress-chart') as HTMLCanvasElement,
      },
      log,
      () => 1,
    );
  });

  it('shows the empty text without sessions', () => {
    panel.open();
    expect($('practice-empty').hidden).toBe(false);
    expect($('practice-history').hidden).toBe(true);
    expect($('practice-progress').hidden).toBe(true);
  });

  it("lists the sessions and shows the newest one's notes with their results", async () => {
    sessions = [session('b', Date.UTC(2026, 11, 14, 18, 30)), session('a', Date.UTC(2026, 11, 13, 9, 5), { compared: 0, matched: 0, deviation: 5 })];
    held.set('b', [
      { midi: 40, cents: 2.4, expected: 40, elapsed: 1, time: 65.34, source: 'song.wav' },
      { midi: 41, cents: -12.6, expected: 40, elapsed: 2, time: 66 },
      { midi: 33, cents: 0, elapsed: 3 },
    ]);
    panel.open();
    await Promise.resolve();
    const cells = [...$('practice-rows').querySelectorAll('tr')].map((r) => [...r.children].slice(1).map((c) => c.textContent));
    expect(cells).toEqual([
      ['4', '2.5 ct', '75%', '1/2'],
      ['4', '1.3 ct', '75%', '—'],
    ]);
    expect($('practice-rows').querySelector('[data-session="b"]')!.getAttribute('aria-pressed')).toBe('true');
    const rows = [...$('practice-take-rows').querySelectorAll('tr')];
    expect(rows.map((r) => [...r.children].map((c) => c.textContent))).toEqual([
      ['1:05.3', 'E2 (+2 ct)', 'E2', 'Matched'],
      ['1:06.0', 'F2 (-13 ct)', 'E2', 'Different note'],
      ['0:03.0', 'A1 (0 ct)', '—', 'Unscored'],
    ]);
    expect(rows[0]!.title).toBe('song.wav');
    expect(rows[1]!.lastElementChild!.getAttribute('data-result')).toBe('miss');
    setLanguage('pl');
    panel.languageChanged();
    expect($('practice-take-rows').querySelector('td:last-child')!.textContent).toBe('Trafiona');
    expect($('practice-rows').querySelector('td:nth-child(3)')!.textContent).toBe('2,5 ct');
  });

  it('ignores a stored session that arrives after the user picked another', async () => {
    sessions = [session('b', 2), session('a', 1)];
    held.set('b', [{ midi: 40, cents: 0, elapsed: 1 }]);
    const slow = panel.showSessionTake('a');
    await panel.showSessionTake('b');
    loads.get('a')!.resolve([{ midi: 28, cents: 0, elapsed: 1 }, { midi: 29, cents: 0, elapsed: 2 }]);
    await slow;
    expect($('practice-take-rows').children).toHaveLength(1);
  });

  it('shows the empty take text when the notes cannot be read', async () => {
    sessions = [session('a', 1)];
    const shown = panel.showSessionTake('a');
    loads.get('a')!.reject(new Error('blocked'));
    await shown;
    expect($('practice-take').hidden).toBe(false);
    expect($('practice-take-empty').hidden).toBe(false);
    expect($('practice-take-list').hidden).toBe(true);
  });

  it("appends a new note of the shown session while the dialog is open", async () => {
    const current = session('c', 5, { notes: 1 });
    sessions = [current];
    const events: PracticeEvent[] = [];
    held.set('c', events);
    panel.open();
    await Promise.resolve();
    expect($('practice-take-empty').hidden).toBe(false);
    const event = { midi: 40, cents: 0, elapsed: 0.5 };
    events.push(event);
    panel.noteRecorded(event, current);
    expect($('practice-take-rows').children).toHaveLength(1);
    expect($('practice-take-list').hidden).toBe(false);
    expect($('practice-take-empty').hidden).toBe(true);
  });
});

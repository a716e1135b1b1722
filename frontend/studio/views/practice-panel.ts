// The practice log dialog: the session table, the notes of the chosen session and the progress chart.
import type { PracticeLog } from '../../input/practice-log';
import type { PracticeEvent, PracticeSession } from '../../input/practice-sessions';
import { noteName } from '../../model/bass-model';
import { drawProgressChart } from './progress-chart';
import { takeResult } from './take-lane';
import { currentLanguage, pickText, type TextPair } from '../../text/text';

const resultTexts: Record<ReturnType<typeof takeResult>, TextPair> = {
  match: ['Trafiona', 'Matched'],
  miss: ['Inna nuta', 'Different note'],
  unscored: ['Bez wzorca', 'Unscored'],
};

export interface PracticePanelElements {
  panel: HTMLDialogElement;
  rows: HTMLElement;
  history: HTMLElement;
  empty: HTMLElement;
  help: HTMLElement;
  take: HTMLElement;
  takeRows: HTMLElement;
  takeList: HTMLElement;
  takeEmpty: HTMLElement;
  progress: HTMLElement;
  chart: HTMLCanvasElement;
}

export interface PracticePanel {
  open(): void;
  showSessionTake(id: string): Promise<void>;
  /** A note was filed into `session`. */
  noteRecorded(event: PracticeEvent, session: PracticeSession): void;
  languageChanged(): void;
  /** The chart's canvas changed size. */
  resized(): void;
}

/** The event's place as m:ss.t, from its song time or else its elapsed time. */
export function eventClock(event: Pick<PracticeEvent, 'time' | 'elapsed'>): string {
  const tenths = Math.max(0, Math.round((event.time ?? event.elapsed) * 10));
  const minutes = Math.floor(tenths / 600);
  return `${minutes}:${((tenths - minutes * 600) / 10).toFixed(1).padStart(4, '0')}`;
}

export function practiceEventRow(doc: Document, event: PracticeEvent): HTMLTableRowElement {
  const row = doc.createElement('tr');
  row.title = event.source ?? '';
  const cents = Math.round(event.cents);
  const result = takeResult(event);
  const cells = [
    eventClock(event),
    `${noteName(event.midi)} (${cents > 0 ? '+' : ''}${cents} ct)`,
    event.expected === undefined ? '—' : noteName(event.expected),
    pickText(resultTexts[result]),
  ];
  for (const text of cells) {
    const cell = doc.createElement('td');
    cell.textContent = text;
    row.append(cell);
  }
  row.lastElementChild!.setAttribute('data-result', result);
  return row;
}

export function createPracticePanel(elements: PracticePanelElements, log: PracticeLog, pixelRatio: () => number): PracticePanel {
  const doc = elements.panel.ownerDocument;
  let shown: string | null = null;
  let shownEvents: readonly PracticeEvent[] = [];

  const drawChart = () => {
    const sessions = log.sessions();
    elements.progress.hidden = sessions.length === 0;
    drawProgressChart(elements.chart, sessions, pixelRatio());
  };

  const renderSessions = () => {
    drawChart();
    const sessions = log.sessions();
    elements.history.hidden = sessions.length === 0;
    elements.help.hidden = sessions.length === 0;
    elements.empty.hidden = sessions.length > 0;
    const locale = currentLanguage() === 'pl' ? 'pl-PL' : 'en-GB';
    const date = new Intl.DateTimeFormat(locale, { dateStyle: 'short' });
    const time = new Intl.DateTimeFormat(locale, { timeStyle: 'short' });
    const number = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
    const focused = doc.activeElement?.closest?.('.session-button')?.getAttribute('data-session');
    const rows = sessions.map((session) => {
      const row = doc.createElement('tr');
      const head = doc.createElement('th');
      head.scope = 'row';
      const button = doc.createElement('button');
      button.type = 'button';
      button.className = 'session-button';
      button.dataset.session = session.id;
      button.setAttribute('aria-pressed', String(session.id === shown));
      button.textContent = `${date.format(session.startedAt)} ${time.format(session.startedAt)}`;
      head.append(button);
      row.append(head);
      for (const text of [
        String(session.notes),
        `${number.format(session.deviation / session.notes)} ct`,
        `${Math.round((100 * session.inTune) / session.notes)}%`,
        session.compared > 0 ? `${session.matched}/${session.compared}` : '—',
      ]) {
        const cell = doc.createElement('td');
        cell.textContent = text;
        row.append(cell);
      }
      return row;
    });
    elements.rows.replaceChildren(...rows);
    if (focused) {
      const again = [...elements.rows.querySelectorAll<HTMLElement>('.session-button')].find((b) => b.dataset.session === focused);
      again?.focus({ preventScroll: true });
    }
  };

  const renderTake = () => {
    elements.take.hidden = shown === null;
    elements.takeList.hidden = shownEvents.length === 0;
    elements.takeEmpty.hidden = shownEvents.length > 0;
    elements.takeRows.replaceChildren(...shownEvents.map((event) => practiceEventRow(doc, event)));
  };

  const showSessionTake = async (id: string) => {
    shown = id;
    let events = log.heldEvents(id);
    if (!events) {
      try {
        events = await log.loadPracticeEvents(id);
      } catch {
        events = [];
      }
    }
    // The user may have picked another session while this one was read.
    if (shown !== id) return;
    shownEvents = events;
    renderTake();
    for (const button of elements.rows.querySelectorAll<HTMLElement>('.session-button')) {
      button.setAttribute('aria-pressed', String(button.dataset.session === id));
    }
  };

  elements.rows.addEventListener('click', (event) => {
    const button = (event.target as Element | null)?.closest?.('.session-button') as HTMLElement | null;
    if (button?.dataset.session) void showSessionTake(button.dataset.session);
  });

  return {
    open() {
      log.reloadSessions();
      renderSessions();
      if (!elements.panel.open) elements.panel.showModal();
      const newest = log.sessions()[0];
      if (newest) void showSessionTake(newest.id);
    },
    showSessionTake,
    noteRecorded(event, session) {
      if (!elements.panel.open) return;
      renderSessions();
      if (shown !== session.id) return;
      if (shownEvents !== log.heldEvents(session.id)) shownEvents = [...shownEvents, event];
      elements.takeRows.append(practiceEventRow(doc, event));
      elements.takeList.hidden = false;
      elements.takeEmpty.hidden = true;
    },
    languageChanged() {
      if (!elements.panel.open) return;
      renderSessions();
      renderTake();
    },
    resized: drawChart,
  };
}

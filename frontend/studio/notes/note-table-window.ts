// The note list of the transcription dialog shows a window of its rows: the rows around the
// scrolled place are in the table and spacers above and below keep the scroll height of the whole
// list. A table of thousands of rows is laid out again whenever one of its texts changes (tens of
// milliseconds on every note save); a window of a hundred rows costs about a millisecond.

/** Rows laid out beyond each edge of the visible part, so scrolling and tabbing meet laid-out rows. */
export const overscanRows = 60;
/** The height of a row before one has been measured (CSS pixels). */
const estimatedRowHeight = 27;

export interface RowWindow {
  /** The first note index in the table. */
  first: number;
  /** One past the last note index in the table. */
  last: number;
}

/**
 * The rows to lay out for a list of `count` rows of `rowHeight` pixels, scrolled to `scrollTop` in
 * a viewport `viewportHeight` high; `reveal` (a row index) is brought into the window when given.
 */
export function rowWindow(count: number, scrollTop: number, viewportHeight: number, rowHeight: number, reveal?: number): RowWindow {
  const height = rowHeight > 0 ? rowHeight : estimatedRowHeight;
  let top = Math.floor(Math.max(0, scrollTop) / height);
  const visible = Math.ceil(Math.max(0, viewportHeight) / height);
  if (reveal !== undefined && reveal >= 0 && (reveal < top || reveal >= top + visible)) top = reveal;
  const first = Math.max(0, Math.min(top, count) - overscanRows);
  const last = Math.min(count, top + visible + overscanRows);
  return { first, last: Math.max(first, last) };
}

export interface NoteTableWindow {
  /**
   * Lays out the rows of the window for `count` notes and calls `fill` for each of them; with
   * `reveal` the window holds that row; `measured` reads the scroll place and row height first
   * (a forced layout: when the list opens, not on every save).
   */
  render(count: number, fill: (row: HTMLTableRowElement, index: number) => void, options?: { reveal?: number; measured?: boolean }): void;
  /** The list was scrolled: the window follows. */
  scrolled(): void;
  /** The element whose scrolling moves the window (the table's parent), when there is one. */
  readonly scroller: HTMLElement | null;
}

/**
 * Windows the rows of `rows` (a table body) in the scrolling element around its table. Measures
 * only when asked and when the list scrolls, so a render after a note save forces no layout.
 */
export function createNoteTableWindow(doc: Document, rows: HTMLTableSectionElement, newRow: () => HTMLTableRowElement): NoteTableWindow {
  const table = rows.closest('table');
  const scroller = (table?.parentElement ?? null) as HTMLElement | null;
  const spacer = (): [HTMLTableSectionElement, HTMLTableCellElement] => {
    const body = doc.createElement('tbody');
    body.setAttribute('aria-hidden', 'true');
    const row = doc.createElement('tr');
    const cell = doc.createElement('td');
    cell.colSpan = 4;
    for (const property of ['padding', 'border']) cell.style.setProperty(property, '0');
    row.append(cell);
    body.append(row);
    return [body, cell];
  };
  const [above, aboveCell] = spacer();
  const [below, belowCell] = spacer();
  rows.before(above);
  rows.after(below);

  let rowHeight = 0;
  let viewportHeight = 0;
  let scrollTop = 0;
  let shown: RowWindow = { first: 0, last: 0 };
  let last: { count: number; fill: (row: HTMLTableRowElement, index: number) => void } | null = null;

  const setSpacer = (body: HTMLTableSectionElement, cell: HTMLTableCellElement, count: number) => {
    body.hidden = count === 0;
    cell.style.setProperty('height', `${count * (rowHeight || estimatedRowHeight)}px`);
  };

  const measure = () => {
    if (!scroller) return;
    scrollTop = scroller.scrollTop;
    viewportHeight = scroller.clientHeight;
    const laid = rows.children as HTMLCollectionOf<HTMLTableRowElement>;
    if (laid.length >= 2) {
      const span = laid[laid.length - 1]!.offsetTop - laid[0]!.offsetTop;
      if (span > 0) rowHeight = span / (laid.length - 1);
    } else if (laid.length === 1 && laid[0]!.offsetHeight > 0) rowHeight = laid[0]!.offsetHeight;
  };

  const render = (count: number, fill: (row: HTMLTableRowElement, index: number) => void, reveal?: number) => {
    last = { count, fill };
    const next = rowWindow(count, scrollTop, viewportHeight, rowHeight, reveal);
    // Rows keep their note across a move of the window, so a focused row button stays focused.
    const kept = Array.from(rows.children as HTMLCollectionOf<HTMLTableRowElement>);
    const keepFrom = Math.max(next.first, shown.first);
    const keepTo = Math.min(next.last, shown.last, shown.first + kept.length);
    if (keepFrom >= keepTo) {
      for (const row of kept) row.remove();
      const fresh = [];
      for (let i = next.first; i < next.last; i++) fresh.push(newRow());
      rows.append(...fresh);
    } else {
      for (let i = shown.first; i < keepFrom; i++) kept[i - shown.first]!.remove();
      for (let i = keepTo; i < shown.first + kept.length; i++) kept[i - shown.first]!.remove();
      const before = [];
      for (let i = next.first; i < keepFrom; i++) before.push(newRow());
      rows.prepend(...before);
      const after = [];
      for (let i = keepTo; i < next.last; i++) after.push(newRow());
      rows.append(...after);
    }
    shown = next;
    setSpacer(above, aboveCell, next.first);
    setSpacer(below, belowCell, count - next.last);
    for (let i = next.first; i < next.last; i++) fill(rows.children[i - next.first] as HTMLTableRowElement, i);
  };

  return {
    render(count, fill, { reveal, measured = false } = {}) {
      if (!measured) {
        render(count, fill, reveal);
        return;
      }
      const known = rowHeight > 0;
      measure();
      render(count, fill, reveal);
      // The first laid-out rows give the row height; the window is then fitted to it.
      if (!known) {
        measure();
        render(count, fill, reveal);
      }
    },
    scrolled() {
      measure();
      if (last) render(last.count, last.fill);
    },
    scroller,
  };
}

// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note } from '../../model/bass-model';
import type { Loop } from '../../model/loop';
import { pointer, wheel } from '../../testing/test-support';
import { createTimeline, type TimelineView } from './timeline';

vi.mock('../../text/text', () => ({
  setPlainText: (el: Element, text: string) => {
    el.textContent = text;
  },
}));

const $ = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector(selector) as T;

let view: TimelineView;
let clock: number;
let frames: (() => void)[];
let loop: Loop | null;
let loopViews: [number, number, number][];
let calls: { seek: number[]; mark: number[]; begin: number[]; end: number };

function width(el: HTMLElement, px: number, height = 40) {
  Object.defineProperty(el, 'clientWidth', { value: px, configurable: true });
  Object.defineProperty(el, 'clientHeight', { value: height, configurable: true });
}

function runFrames() {
  const pending = frames.splice(0);
  for (const frame of pending) frame();
}

beforeEach(() => {
  document.documentElement.removeAttribute('data-high-contrast');
  document.body.innerHTML = `
    <main id="studio"><section class="timeline">
      <button id="zoom-out">−</button><button id="zoom-in">+</button><button id="zoom-all">Fit all</button>
      <div id="timeline-scale"></div>
      <div class="track-grid">
        <div class="waveform-track"><canvas id="waveform"></canvas><p id="waveform-empty">Load a backing</p></div>
        <div class="timeline-track"><div id="timeline-notes"></div></div>
        <div class="take-track"><p id="take-message">Press Record</p><div id="take-notes"></div></div>
        <div class="lane-overlay"><div id="beat-grid"></div><div id="loop-region"></div><div id="playhead"></div></div>
      </div>
      <div class="overview"><canvas id="overview-waveform"></canvas><div id="overview-notes"></div><div id="overview-window"></div>
        <i id="overview-loop"></i><input id="overview-seek" type="range" min="0" step="0.001"></div>
    </section></main>`;
  for (const selector of ['#timeline-scale', '.waveform-track', '.timeline-track', '.take-track', '.overview']) {
    width($(selector), 800);
  }
  clock = 1000;
  tops = [];
  frames = [];
  loop = null;
  loopViews = [];
  calls = { seek: [], mark: [], begin: [], end: 0 };
  view = createTimeline(document, {
    loops: {
      getLoop: () => loop,
      setLoopView: (page, span, duration) => loopViews.push([page, span, duration]),
      isLoopDragging: () => false,
      bindLoopDraw: () => {},
    },
    now: () => clock,
    requestFrame: (callback) => frames.push(callback),
    cancelFrame: () => {},
    pixelRatio: () => 2,
  });
  view.setTimelineHandlers(
    (t) => calls.seek.push(t),
    (t) => calls.mark.push(t),
    (t) => calls.begin.push(t),
    () => (calls.end += 1),
  );
});

afterEach(() => view.dispose());

const notesEvery = (count: number, step: number, length = step * 0.8): Note[] =>
  Array.from({ length: count }, (_, i) => ({ midi: 28 + (i % 20), start: i * step, end: i * step + length }));
const labels = () => [...document.querySelectorAll('#timeline-scale .scale-label')].map((el) => el.textContent);
const windowOf = () => loopViews.at(-1);
// happy-dom drops a clamp() value, which the engine takes: the boxes' tops are read as written.
let tops: string[] = [];
const setStyleProperty = CSSStyleDeclaration.prototype.setProperty;
CSSStyleDeclaration.prototype.setProperty = function (name: string, value: string | null, priority?: string) {
  if (name === 'top') tops.push(value ?? '');
  return setStyleProperty.call(this, name, value, priority);
};
/** Where a note box sits in its lane's height, in per cent. */
const lane = (top: string | undefined) => Number(/^clamp\(7px, ([0-9.]+)%, calc\(100% - 7px\)\)$/.exec(top ?? '')?.[1]);

describe('waveform resize', () => {
  /** A new timeline whose resize watch is handed to `watch`. */
  const watchResize = (watch: (elements: Element[], callback: () => void) => void) => {
    view.dispose();
    view = createTimeline(document, {
      loops: { getLoop: () => loop, setLoopView: () => {}, isLoopDragging: () => false, bindLoopDraw: () => {} },
      now: () => clock,
      requestFrame: (callback) => frames.push(callback),
      cancelFrame: () => {},
      pixelRatio: () => 1,
      observeResize: (elements, callback) => {
        watch(elements, callback);
        return () => {};
      },
    });
  };

  it('watches the lanes, not the unrendered canvases, and redraws the bars at the lane size a resize gives', () => {
    let watched: Element[] = [];
    let resized = () => {};
    watchResize((elements, callback) => {
      watched = elements;
      resized = callback;
    });
    expect(watched).toEqual([$('.waveform-track'), $('.overview')]);
    view.setTimelineNotes(notesEvery(5, 1), 5, null, true);
    view.setWaveform(new Float32Array(500).fill(0.5), 5);
    runFrames();
    width($('.waveform-track'), 640);
    resized();
    runFrames();
    expect($<HTMLCanvasElement>('#waveform').width).toBe(640);
  });

  it('leaves both canvases as drawn when a resize notice, a reset of the same notes or a redraw of the same window finds nothing changed', () => {
    let resized = () => {};
    watchResize((_elements, callback) => {
      resized = callback;
    });
    const exports = { main: 0, overview: 0 };
    const main = $<HTMLCanvasElement>('#waveform');
    const overview = $<HTMLCanvasElement>('#overview-waveform');
    for (const canvas of [main, overview]) {
      canvas.getContext = (() => ({ fillRect: () => {} })) as unknown as HTMLCanvasElement['getContext'];
    }
    main.toDataURL = () => `data:image/png;base64,main${(exports.main += 1)}`;
    overview.toDataURL = () => `data:image/png;base64,overview${(exports.overview += 1)}`;
    const notes = notesEvery(30, 1);
    view.setTimelineNotes(notes, 30, null, true);
    view.setWaveform(new Float32Array(3000).fill(0.5), 30);
    view.updateTimeline(0, 0, -1);
    expect(exports).toEqual({ main: 1, overview: 1 });
    resized();
    view.setTimelineNotes(notes, 30, null, true);
    view.updateTimeline(0, 0, -1);
    expect(exports).toEqual({ main: 1, overview: 1 });
    // What does change is drawn: the main lane's window, a lane's size, the contrast.
    view.updateTimeline(9, 9, -1, true);
    expect(exports).toEqual({ main: 2, overview: 1 });
    width($('.overview'), 300, 20);
    resized();
    expect(exports).toEqual({ main: 2, overview: 2 });
  });
});

describe('window', () => {
  it('fits a 5-second track', () => {
    view.setTimelineNotes(notesEvery(5, 1), 5, null, true);
    view.updateTimeline(0, -1, -1);
    expect(windowOf()).toEqual([0, 5, 5]);
    expect($<HTMLButtonElement>('#zoom-out').disabled).toBe(true);
    expect($<HTMLButtonElement>('#zoom-all').disabled).toBe(true);
    expect($<HTMLButtonElement>('#zoom-in').disabled).toBe(false);
    expect(labels()).toEqual(['0:00.00', '0:01.25', '0:02.50', '0:03.75', '0:05.00']);
    expect($<HTMLInputElement>('#overview-seek').max).toBe('5');
  });

  it('moves the playhead and keeps the seek input within a 2000th of the song of the playhead', () => {
    view.setTimelineNotes(notesEvery(30, 1), 20, null, true);
    const seek = $<HTMLInputElement>('#overview-seek');
    seek.max = '20';
    // t, playhead left, seek value; 20 s / 2000 = 10 ms
    for (const [t, left, value] of [
      [2, 25, 2],
      [2.004, 25.05, 2],
      [2.006, 25.075, 2.006],
      [6, 75, 6],
    ] as const) {
      view.updateTimeline(t, -1, -1);
      // The playhead is placed to a hundredth of the window's width.
      const shown = parseFloat(/translateX\((.*)cqw\)/.exec($('#playhead').style.getPropertyValue('transform'))![1]);
      expect(Math.abs(shown - left)).toBeLessThanOrEqual(0.005 + 1e-9);
      expect(Number(seek.value)).toBeCloseTo(value, 10);
    }
    view.setTimelineNotes(notesEvery(10, 1), 10, null, false);
    seek.max = '10';
    view.updateTimeline(6, -1, -1);
    view.updateTimeline(2, -1, -1);
    expect(Number(seek.value)).toBe(2);
  });

  it('flips whole pages while following and clamps the last page', () => {
    view.setTimelineNotes(notesEvery(30, 1), 30, null, true);
    view.updateTimeline(7.9, 7, -1, true);
    expect(windowOf()).toEqual([0, 8, 30]);
    view.updateTimeline(8.01, 8, -1, true);
    expect(windowOf()).toEqual([8, 8, 30]);
    view.updateTimeline(27, 27, -1, true);
    expect(windowOf()).toEqual([22, 8, 30]);
    view.updateTimeline(3, 3, -1, false);
    expect(windowOf()).toEqual([22, 8, 30]);
  });

  it('holds the window for 850 ms after a horizontal wheel scroll', () => {
    view.setTimelineNotes(notesEvery(30, 1), 30, null, true);
    view.updateTimeline(1, 1, -1, true);
    $('.timeline-track').dispatchEvent(wheel({ deltaX: 400, deltaY: 0 }));
    runFrames();
    expect(windowOf()).toEqual([4, 8, 30]);
    clock += 849;
    view.updateTimeline(1.5, 1, -1, true);
    expect(windowOf()).toEqual([4, 8, 30]);
    clock += 1;
    view.updateTimeline(1.5, 1, -1, true);
    expect(windowOf()).toEqual([0, 8, 30]);
  });

  it('clamps the page chosen for a new line like the follow rule', () => {
    view.setTimelineNotes([{ midi: 40, start: 25, end: 26 }], 30, null, true);
    view.updateTimeline(0, -1, -1);
    expect(windowOf()).toEqual([22, 8, 30]);
    view.setTimelineNotes([], 0, null, true);
    view.updateTimeline(0, -1, -1);
    expect(windowOf()).toEqual([0, 1, 0]);
  });

  it('keeps the span and clamps the page without reset', () => {
    view.setTimelineNotes(notesEvery(30, 1), 30, null, true);
    view.updateTimeline(20, 20, -1, true);
    view.setTimelineNotes(notesEvery(10, 1), 10, null, false);
    view.updateTimeline(20, -1, -1);
    expect(windowOf()).toEqual([2, 8, 10]);
  });

  it('zooms around the playhead, coalesced to one redraw per frame, and with Ctrl + wheel around the pointer', () => {
    view.setTimelineNotes(notesEvery(60, 1), 60, null, true);
    view.updateTimeline(2, 2, -1);
    $('#zoom-in').click();
    $('#zoom-in').click();
    expect(frames).toHaveLength(1);
    runFrames();
    expect(windowOf()![0]).toBeCloseTo(1.5, 12);
    expect(windowOf()![1]).toBe(2);
    $('.timeline-track').dispatchEvent(wheel({ deltaY: 3, deltaMode: 1, ctrlKey: true, clientX: 400 }));
    runFrames();
    expect(windowOf()![1]).toBeCloseTo(2 * Math.exp(0.192), 12);
    $('.timeline-track').dispatchEvent(wheel({ deltaY: 5000, metaKey: true, clientX: 400 }));
    runFrames();
    expect(windowOf()![1]).toBeCloseTo(2 * Math.exp(0.192) * Math.E, 12);
    $('#zoom-all').click();
    runFrames();
    expect(windowOf()).toEqual([0, 60, 60]);
  });

  it('brings a range into view, widening a short window', () => {
    view.setTimelineNotes(notesEvery(60, 1), 60, null, true);
    view.updateTimeline(0, -1, -1);
    view.revealRange(20, 30);
    runFrames();
    expect(windowOf()).toEqual([20 - 0.15 * 1.5, 11.5, 60]);
    view.revealRange(22, 24);
    runFrames();
    expect(windowOf()![0]).toBe(20 - 0.15 * 1.5);
    view.revealRange(40, 41);
    runFrames();
    expect(windowOf()).toEqual([40 - 0.15 * 10.5, 11.5, 60]);
  });
});

describe('notes lane', () => {
  it('thins 600 notes to at most 201 boxes, keeping the current and selected note', () => {
    const dense = notesEvery(600, 8 / 600);
    view.setTimelineNotes(dense, 8, (i) => `label ${i}`, true);
    view.updateTimeline(4.02, 301, 2);
    const boxes = [...document.querySelectorAll<HTMLElement>('.timeline-note')];
    expect(boxes.length).toBeLessThanOrEqual(202);
    expect(boxes.some((b) => b.dataset.note === '301' && b.classList.contains('current'))).toBe(true);
    const selected = boxes.find((b) => b.dataset.note === '2')!;
    expect(selected.getAttribute('aria-pressed')).toBe('true');
    expect(selected.title).toBe('F♯1 · label 2');
    expect(selected.getAttribute('aria-label')).toBe(`F♯1, start ${dense[2].start.toFixed(3)} s`);
  });

  it('gives the current note a box when it moves onto a note the thinning left without one', () => {
    view.setTimelineNotes(notesEvery(600, 8 / 600), 8, null, true);
    view.updateTimeline(4.02, 301, -1);
    // Every third note of this window has a box: 302 gets one only as the current note.
    expect($('.timeline-note[data-note="302"]')).toBeNull();
    view.updateTimeline(4.03, 302, -1);
    expect([...document.querySelectorAll<HTMLElement>('.timeline-note.current')].map((b) => b.dataset.note)).toEqual(['302']);
  });

  it('moves the current class without rebuilding the lane', () => {
    view.setTimelineNotes(notesEvery(8, 1), 8, null, true);
    view.updateTimeline(0.1, 0, -1);
    const first = $('.timeline-note[data-note="1"]');
    view.updateTimeline(1.1, 1, -1);
    expect($('.timeline-note[data-note="1"]')).toBe(first);
    expect(first.classList.contains('current')).toBe(true);
    expect(document.querySelectorAll('.timeline-note.current')).toHaveLength(1);
  });

  it('redraws only the notes lane for new notes in the same window, keeping the boxes that show the same note', () => {
    const notes = notesEvery(8, 1);
    view.setTimelineNotes(notes, 8, null, true);
    view.updateTimeline(0.1, 0, -1);
    const drawn = loopViews.length;
    const [first, second] = [$('.timeline-note[data-note="0"]'), $('.timeline-note[data-note="1"]')];
    const edited = notes.map((note, i) => (i === 1 ? { ...note, midi: 64 } : note));
    tops = [];
    view.setTimelineNotes(edited, 8, null, false);
    view.updateTimeline(0.1, 0, 1);
    expect(loopViews).toHaveLength(drawn);
    expect($('.timeline-note[data-note="0"]')).toBe(first);
    expect($('.timeline-note[data-note="1"]')).toBe(second);
    expect(second.textContent).toBe('E4');
    expect(second.getAttribute('aria-pressed')).toBe('true');
    // The new highest note moves every box but the lowest; the boxes are written in note order.
    expect(tops).toHaveLength(7);
    expect(lane(tops[0])).toBeCloseTo(14, 10);
    expect(document.querySelectorAll('.timeline-note')).toHaveLength(8);
    // A note fewer: its box goes, the others stay in order.
    view.setTimelineNotes(edited.slice(1), 8, null, false);
    view.updateTimeline(0.1, -1, -1);
    expect([...document.querySelectorAll<HTMLElement>('.timeline-note')].map((box) => box.dataset.note)).toEqual(['0', '1', '2', '3', '4', '5', '6']);
    expect($('.timeline-note[data-note="0"]').textContent).toBe('E4');
  });

  it('writes for an edit only the edited box and the ticks only when a slot changes', () => {
    const notes = notesEvery(8, 1);
    view.setTimelineNotes(notes, 8, (i) => `label ${i}`, true);
    view.updateTimeline(0.1, 0, -1);
    const watch = new MutationObserver(() => {});
    watch.observe(document.body, { subtree: true, attributes: true, characterData: true, childList: true });
    const written = () => [...new Set(watch.takeRecords().map((r) => (r.target instanceof Element ? r.target : r.target.parentElement)!.closest('[data-note], #overview-notes')))];
    // Within the pitches of the line, so that the lanes of the others stay.
    const pitched = notes.map((note, i) => (i === 3 ? { ...note, midi: 30 } : note));
    view.setTimelineNotes(pitched, 8, (i) => `label ${i}`, false);
    view.updateTimeline(0.1, 0, -1);
    expect(written()).toEqual([$('.timeline-note[data-note="3"]')]);
    // The editor marks the note it edits on the box itself: the next redraw still sets it right.
    $('.timeline-note[data-note="5"]').setAttribute('aria-pressed', 'true');
    const moved = pitched.map((note, i) => (i === 7 ? { ...note, start: 6.5 } : note));
    view.setTimelineNotes(moved, 8, (i) => `label ${i}`, false);
    view.updateTimeline(0.1, 0, -1);
    expect($('.timeline-note[data-note="5"]').getAttribute('aria-pressed')).toBe('false');
    expect(written()).toContain($('#overview-notes'));
    watch.disconnect();
  });

  it('places boxes by time and pitch', () => {
    view.setTimelineNotes(
      [
        { midi: 30, start: 1, end: 3 },
        { midi: 40, start: 6, end: 10 },
      ],
      10,
      null,
      true,
    );
    view.updateTimeline(0, -1, -1);
    const [low, high] = [...document.querySelectorAll<HTMLElement>('.timeline-note')];
    expect(low.style.left).toBe('12.5%');
    expect(low.style.width).toBe('25%');
    expect(tops[0]).toBe('clamp(7px, 86%, calc(100% - 7px))');
    expect(lane(tops[1])).toBeCloseTo(14, 10);
    expect(high.style.width).toBe('25%');
  });

  it('builds one overview tick per slot', () => {
    view.setTimelineNotes([0, 0.01, 5, 9.99].map((start) => ({ midi: 40, start, end: start + 0.005 })), 10, null, true);
    const ticks = [...document.querySelectorAll<HTMLElement>('#overview-notes i')].map((el) => el.style.left);
    expect(ticks).toEqual(['0%', '50%', `${(127 / 128) * 100}%`]);
  });
});

describe('pointer and wheel', () => {
  beforeEach(() => {
    $<HTMLInputElement>('#overview-seek').disabled = false;
    view.setTimelineNotes(notesEvery(30, 1, 0.5), 30, null, true);
    view.updateTimeline(7.2, 7, -1);
  });

  it.each([
    [-120, 6],
    [120, 8],
  ])('steps one note per wheel event (delta %i → note %i)', (deltaY, note) => {
    $('.timeline-track').dispatchEvent(wheel({ deltaY }));
    expect(calls.seek).toEqual([note]);
  });

  it('steps to the next note from a gap', () => {
    view.updateTimeline(7.7, -1, -1);
    $('.timeline-track').dispatchEvent(wheel({ deltaY: 1 }));
    $('.timeline-track').dispatchEvent(wheel({ deltaY: -1 }));
    expect(calls.seek).toEqual([8, 7]);
  });

  it('ignores the wheel while no track is loaded into the player', () => {
    $<HTMLInputElement>('#overview-seek').disabled = true;
    const event = wheel({ deltaY: 1 });
    $('.timeline-track').dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(calls.seek).toEqual([]);
  });

  it('lands a click at the right edge of a middle page 1 ms before its end', () => {
    view.updateTimeline(8.5, 8, -1, true);
    $('.waveform-track').dispatchEvent(new MouseEvent('click', { clientX: 800, bubbles: true }));
    expect(calls.mark).toHaveLength(1);
    expect(calls.mark[0]).toBeCloseTo(15.999, 12);
  });

  it('sets the start mark at a clicked note’s start', () => {
    $('.timeline-note[data-note="3"]').click();
    expect(calls.mark).toEqual([3]);
  });

  it('scrubs with the mouse: begin at once, marks coalesced per frame, a last mark and the end on release', () => {
    const lane = $('.timeline-track');
    lane.dispatchEvent(pointer('pointerdown', 100));
    expect(calls.begin).toEqual([1]);
    lane.dispatchEvent(pointer('pointermove', 103));
    expect(frames).toHaveLength(0);
    lane.dispatchEvent(pointer('pointermove', 200));
    lane.dispatchEvent(pointer('pointermove', 300));
    expect(lane.hasPointerCapture(1)).toBe(true);
    runFrames();
    expect(calls.mark).toEqual([3]);
    lane.dispatchEvent(pointer('pointermove', 300));
    runFrames();
    expect(calls.mark).toEqual([3]);
    lane.dispatchEvent(pointer('pointerup', 400));
    lane.dispatchEvent(new MouseEvent('click', { clientX: 400, bubbles: true }));
    expect(calls.mark).toEqual([3, 4]);
    expect(calls.end).toBe(1);
  });

  it.each([
    ['on another lane', '.waveform-track'],
    ['off the timeline', 'body'],
  ])('ends a mouse scrub released %s, and takes the next press', (_where, selector) => {
    const elsewhere = $(selector);
    $('.timeline-track').dispatchEvent(pointer('pointerdown', 100));
    elsewhere.dispatchEvent(pointer('pointermove', 120));
    runFrames();
    elsewhere.dispatchEvent(pointer('pointerup', 150));
    expect(calls.mark).toEqual([1.2, 1.5]);
    expect(calls.end).toBe(1);
    $('.timeline-track').dispatchEvent(pointer('pointerdown', 300));
    expect(calls.begin).toEqual([1, 3]);
  });

  it('ends a scrub whose release never came when the same pointer presses again', () => {
    $('.timeline-track').dispatchEvent(pointer('pointerdown', 100));
    $('#timeline-scale').dispatchEvent(pointer('pointerdown', 300));
    expect(calls.end).toBe(1);
    expect(calls.begin).toEqual([1, 3]);
  });

  it('does not follow the playhead during a mouse scrub', () => {
    $('.timeline-track').dispatchEvent(pointer('pointerdown', 100));
    view.updateTimeline(9, 9, -1, true);
    expect(windowOf()).toEqual([0, 8, 30]);
    $('.timeline-track').dispatchEvent(pointer('pointercancel', 100));
    expect(calls.end).toBe(1);
    view.updateTimeline(9, 9, -1, true);
    expect(windowOf()).toEqual([8, 8, 30]);
  });

  it('scrubs with touch only after a horizontal move and without begin or end', () => {
    const lane = $('.take-track');
    const touch = { pointerType: 'touch' };
    lane.dispatchEvent(pointer('pointerdown', 100, 0, touch));
    lane.dispatchEvent(pointer('pointermove', 150, 0, touch));
    lane.dispatchEvent(pointer('pointerup', 200, 0, touch));
    expect(calls).toEqual({ seek: [], mark: [2], begin: [], end: 0 });
  });

  it('feeds presses to the grid while a tap handler is set and swallows the clicks', () => {
    const taps: number[] = [];
    view.setGridTapHandler((t) => taps.push(t));
    $('#timeline-scale').dispatchEvent(pointer('pointerdown', 200));
    $('#timeline-scale').dispatchEvent(new MouseEvent('click', { clientX: 200, bubbles: true }));
    expect(taps).toEqual([2]);
    expect(calls).toEqual({ seek: [], mark: [], begin: [], end: 0 });
  });
});

describe('beat lines and takes', () => {
  it('draws beats, numbered bar lines and draft taps', () => {
    view.setTimelineNotes([], 8, null, true);
    view.updateTimeline(0, -1, -1);
    view.setTimelineGrid({ anchorTime: 0.5, beatSeconds: 0.5, beatsPerBar: 4 }, [1.0, 9]);
    const lines = [...document.querySelectorAll<HTMLElement>('#beat-grid .beat-line')];
    const bars = lines.filter((l) => l.classList.contains('is-bar'));
    expect(lines.filter((l) => !l.classList.contains('is-draft'))).toHaveLength(17); // beats -1 to 15
    expect(bars.map((b) => b.textContent)).toEqual(['1', '2', '3', '4']);
    const draft = lines.filter((l) => l.classList.contains('is-draft'));
    expect(draft.map((d) => [d.textContent, d.style.left])).toEqual([['1', '12.5%']]);
  });

  it('shows takes of the window and clears them when an enabled loop wraps', () => {
    view.setTimelineNotes(notesEvery(30, 1), 30, null, true);
    loop = { start: 10, end: 12, enabled: true };
    view.updateTimeline(10, 10, -1, true);
    view.addTake({ time: 10.5, midi: 40, cents: 4.4, expected: 40 });
    view.addTake({ time: 11.5, midi: 41, cents: -12.6, expected: 40 });
    view.addTake({ midi: 40, cents: 0 }); // no time: ignored
    const spans = [...document.querySelectorAll<HTMLElement>('.take-note')];
    expect(spans.map((s) => [s.dataset.result, s.textContent, s.title])).toEqual([
      ['match', 'E2', 'E2 · 4 ct'],
      ['miss', 'F2', 'F2 · -13 ct'],
    ]);
    expect($('#take-message').hidden).toBe(true);
    view.updateTimeline(11.99, 11, -1, true);
    view.updateTimeline(10.01, 10, -1, true);
    expect(document.querySelectorAll('.take-note')).toHaveLength(0);
    expect($('#take-message').hidden).toBe(false);
  });

  it('keeps takes across loop passes with the error history on', () => {
    $('#studio').setAttribute('data-keep-loop-notes', '');
    view.setTimelineNotes(notesEvery(30, 1), 30, null, true);
    loop = { start: 10, end: 12, enabled: true };
    view.updateTimeline(11.9, 11, -1, true);
    view.addTake({ time: 11.5, midi: 40, cents: 0 });
    view.updateTimeline(10.01, 10, -1, true);
    view.addTake({ time: 10.1, midi: 40, cents: 0 });
    expect(document.querySelectorAll('.take-note')).toHaveLength(2);
  });
});

describe('looped pages', () => {
  // The engine keeps memory for every custom-property write until the page goes, so a loop over
  // page turns must move the views by their own style properties only.
  it('turns pages round a loop with notes, beats, takes and a waveform without a custom-property write', () => {
    const canvas = $<HTMLCanvasElement>('#waveform');
    canvas.getContext = (() => ({ fillRect: () => {} })) as unknown as HTMLCanvasElement['getContext'];
    canvas.toDataURL = () => 'data:image/png;base64,1';
    view.setTimelineNotes(notesEvery(30, 0.25), 30, null, true);
    view.setWaveform(new Float32Array(3000).fill(0.5), 30);
    view.setTimelineGrid({ anchorTime: 0, beatSeconds: 0.5, beatsPerBar: 4 }, [1, 9.5]);
    loop = { start: 6, end: 10, enabled: true };
    $('#studio').setAttribute('data-keep-loop-notes', '');
    view.addTake({ time: 9, midi: 40, cents: 0 });
    const custom: string[] = [];
    const setProperty = CSSStyleDeclaration.prototype.setProperty;
    CSSStyleDeclaration.prototype.setProperty = function (name: string, ...rest: [string, string?]) {
      if (name.startsWith('--')) custom.push(name);
      return setProperty.call(this, name, ...rest);
    };
    try {
      $('#zoom-in').click();
      runFrames();
      for (let pass = 0; pass < 3; pass++) {
        for (let t = 6; t < 10; t += 0.1) view.updateTimeline(t, Math.floor(t * 4), -1, true);
      }
      view.updateTimeline(2, 8, -1, false);
      $('#zoom-out').click();
      runFrames();
    } finally {
      CSSStyleDeclaration.prototype.setProperty = setProperty;
    }
    expect(loopViews.map(([page]) => page)).toContain(8);
    expect(document.querySelectorAll('.timeline-note').length).toBeGreaterThan(0);
    expect(document.querySelectorAll('.beat-line').length).toBeGreaterThan(0);
    expect(document.querySelectorAll('.take-note').length).toBeGreaterThan(0);
    expect(custom).toEqual([]);
  });
});

describe('waveform', () => {
  function recordCanvas(canvas: HTMLCanvasElement) {
    const fills: { colour: string; rects: number }[] = [];
    const context = {
      set fillStyle(colour: string) {
        fills.push({ colour, rects: 0 });
      },
      fillRect: () => {
        fills[fills.length - 1].rects += 1;
      },
    };
    canvas.getContext = (() => context) as unknown as HTMLCanvasElement['getContext'];
    return fills;
  }

  it('shows the placeholder without peaks and draws muted bars under the bass overlay', () => {
    const fills = recordCanvas($('#waveform'));
    view.setTimelineNotes([], 8, null, true);
    view.setWaveform(null);
    expect($('#waveform-empty').hidden).toBe(false);
    expect(fills).toEqual([]);
    view.setWaveform(new Float32Array(800).fill(0.5), 8, new Float32Array(800).fill(0.2));
    expect($('#waveform-empty').hidden).toBe(true);
    expect($('#waveform').hasAttribute('data-loaded')).toBe(true);
    expect($<HTMLCanvasElement>('#waveform').width).toBe(1600);
    expect(fills).toEqual([
      { colour: '#9b7256', rects: 400 },
      { colour: '#ef8552', rects: 400 },
    ]);
  });

  it('shows the drawn bars as the lane image, and none without peaks or without image export', () => {
    const canvas = $<HTMLCanvasElement>('#waveform');
    recordCanvas(canvas);
    const lane = canvas.parentElement as HTMLElement;
    let exported = 0;
    canvas.toDataURL = () => `data:image/png;base64,${(exported += 1)}`;
    view.setTimelineNotes([], 8, null, true);
    view.setWaveform(new Float32Array(800).fill(0.5), 8);
    expect(lane.style.getPropertyValue('background-image')).toBe('url("data:image/png;base64,1")');
    view.setWaveform(null);
    expect(lane.style.getPropertyValue('background-image')).toBe('none');
    canvas.toDataURL = () => {
      throw new Error('no image export');
    };
    view.setWaveform(new Float32Array(800).fill(0.4), 8);
    expect(lane.style.getPropertyValue('background-image')).toBe('none');
  });

  it('redraws in the high-contrast palette and not for the same data', async () => {
    const fills = recordCanvas($('#overview-waveform'));
    const peaks = new Float32Array(100).fill(0.5);
    view.setWaveform(peaks, 8);
    view.setWaveform(peaks, 8);
    expect(fills).toEqual([{ colour: '#a26848', rects: 400 }]);
    document.documentElement.setAttribute('data-high-contrast', '');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fills.at(-1)).toEqual({ colour: '#535f70', rects: 400 });
  });

  it('draws no bars beyond the end of the waveform', () => {
    const fills = recordCanvas($('#waveform'));
    view.setTimelineNotes(notesEvery(30, 1), 30, null, true);
    view.setWaveform(new Float32Array(100).fill(0.5), 10);
    view.updateTimeline(20, 20, -1, true);
    expect(fills.at(-1)).toEqual({ colour: '#d4a278', rects: 0 });
  });
});

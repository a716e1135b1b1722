// The loop controls of the timeline panel: toggle, draw mode, the A and B handles and the backward and
// forward jumps. They keep the page's one current loop and report every change to the controller.

import { snapToBeat, type BeatGrid } from '../../model/beat-grid';
import { isValidLoop, jumpLoop, jumpTempo, minLoopSeconds, type Loop, type LoopRange } from '../../model/loop';
import { pickText } from '../../text/text';
import { clamp } from '../../model/clamp';
import { byId } from './by-id';

export type LoopCommitHandler = (loop: Loop | null) => void;
export type LoopJumpHandler = (loop: Loop, previous: Loop | null) => void;

export interface LoopControls {
  getLoop(): Loop | null;
  commitLoop(loop: Loop | null): void;
  setLoopCommitHandler(handler: LoopCommitHandler): void;
  setLoopJumpHandler(handler: LoopJumpHandler): void;
  setLoopTempo(bpm: number | null | undefined): void;
  setLoopGrid(grid: BeatGrid | null): void;
  /** Called by the timeline after every redraw of its window. */
  setLoopView(page: number, span: number, duration: number): void;
  /** True while a loop is drawn or a handle dragged: the timeline does not flip pages then. */
  isLoopDragging(): boolean;
  /** Lets the user draw a loop on a surface of the timeline (in draw mode or with Shift held). */
  bindLoopDraw(element: HTMLElement): void;
  dispose(): void;
}

interface Gesture {
  move(time: number, event: PointerEvent): LoopRange;
  end(): Loop | null;
}

// Arrow keys nudge a focused handle by these steps, without snapping.
const nudgeSeconds = 0.05;
const nudgeShiftSeconds = 0.5;
// Handles this close to the lane edge hang to the other side so they stay inside it.
const edgePercent = 7;

export function createLoopControls(doc: Document): LoopControls {
  const toggle = byId<HTMLButtonElement>(doc, 'loop-toggle');
  const select = byId<HTMLButtonElement>(doc, 'loop-select');
  const prev = byId<HTMLButtonElement>(doc, 'loop-prev');
  const next = byId<HTMLButtonElement>(doc, 'loop-next');
  const step = byId<HTMLSelectElement>(doc, 'loop-step');
  const startHandle = byId<HTMLElement>(doc, 'loop-start');
  const endHandle = byId<HTMLElement>(doc, 'loop-end');
  const region = byId<HTMLElement>(doc, 'loop-region');
  const overview = byId<HTMLElement>(doc, 'overview-loop');
  const scale = byId<HTMLElement>(doc, 'timeline-scale');
  const timeline = doc.querySelector<HTMLElement>('.timeline');
  const controls = [toggle, select, prev, next, step];

  let view = { page: 0, span: 1, duration: 0 };
  let loop: Loop | null = null;
  let drawMode = false;
  let dragging = false;
  let tempo = 120;
  let grid: BeatGrid | null = null;
  let onCommit: LoopCommitHandler = () => {};
  let onJump: LoopJumpHandler = () => {};
  const cleanups: (() => void)[] = [];

  const listen = <K extends keyof HTMLElementEventMap>(
    target: HTMLElement | Document,
    type: K,
    handler: (event: HTMLElementEventMap[K]) => void,
    options?: AddEventListenerOptions,
  ) => {
    target.addEventListener(type, handler as EventListener, options);
    cleanups.push(() => target.removeEventListener(type, handler as EventListener, options));
  };

  const showRange = (el: HTMLElement, range: LoopRange | null, from: number, length: number, highlighted: boolean) => {
    const left = range ? Math.max(from, range.start) : 0;
    const right = range ? Math.min(from + length, range.end) : 0;
    if (!range || !(length > 0) || !(right > left)) {
      el.hidden = true;
      return;
    }
    el.hidden = false;
    el.style.setProperty('left', `${((left - from) / length) * 100}%`);
    el.style.setProperty('width', `${((right - left) / length) * 100}%`);
    el.toggleAttribute('data-enabled', highlighted);
  };

  const showHandle = (handle: HTMLElement, time: number | null, isEnd: boolean) => {
    const { page, span } = view;
    if (time === null || time < page || time > page + span || !(span > 0)) {
      handle.hidden = true;
      return;
    }
    const left = ((time - page) / span) * 100;
    handle.hidden = false;
    handle.style.setProperty('left', `${left}%`);
    handle.toggleAttribute('data-edge', isEnd ? left > 100 - edgePercent : left < edgePercent);
    handle.toggleAttribute('data-enabled', !!loop?.enabled);
    handle.title = `${handle.getAttribute('aria-label') ?? ''} · ${time.toFixed(3)} s`;
  };

  const draw = (preview: LoopRange | null = null) => {
    toggle.setAttribute('aria-pressed', String(!!loop?.enabled));
    select.setAttribute('aria-pressed', String(drawMode));
    toggle.title = pickText(['Włącz / wyłącz pętlę', 'Toggle loop']);
    select.title = pickText([
      'Wybierz fragment przeciągnięciem. Skrót: Shift + przeciągnij.',
      'Draw a range by dragging. Shortcut: Shift + drag.',
    ]);
    timeline?.toggleAttribute('data-loop-select', drawMode);
    const range = preview ?? loop;
    const highlighted = !!preview || !!loop?.enabled;
    showRange(region, range, view.page, view.span, highlighted);
    showRange(overview, range, 0, view.duration, highlighted);
    showHandle(startHandle, range ? range.start : null, false);
    showHandle(endHandle, range ? range.end : null, true);
  };

  const commitLoop = (next: Loop | null) => {
    loop = next ? { start: next.start, end: next.end, enabled: next.enabled } : null;
    drawMode = false;
    draw();
    onCommit(loop);
  };

  const beatSeconds = () => grid?.beatSeconds ?? 60 / tempo;
  const stepBeats = (): number | 'loop' => {
    if (step.value === 'loop') return 'loop';
    const n = Number(step.value);
    return Number.isFinite(n) && n > 0 ? n : 4;
  };

  const jump = (direction: -1 | 1) => {
    const { page, duration } = view;
    if (duration < minLoopSeconds) return;
    const beats = stepBeats();
    const previous = loop;
    let moved: Loop;
    if (!previous) {
      const length = Math.min(duration, Math.max(minLoopSeconds, (beats === 'loop' ? 4 : beats) * beatSeconds()));
      let start = Math.max(0, Math.min(duration - length, page));
      if (grid) start = Math.min(Math.max(0, duration - length), snapToBeat(grid, start, duration));
      moved = { start, end: Math.min(duration, start + length), enabled: true };
    } else if (beats !== 'loop') {
      moved = { ...jumpLoop(previous, direction, beats, duration, grid, tempo), enabled: previous.enabled };
    } else {
      const length = previous.end - previous.start;
      const latest = Math.max(0, duration - length);
      let start = clamp(previous.start + direction * length, 0, latest);
      if (grid) start = clamp(snapToBeat(grid, start, duration), 0, latest);
      moved = { start, end: Math.min(duration, start + length), enabled: previous.enabled };
    }
    loop = moved;
    drawMode = false;
    draw();
    onJump(moved, previous);
  };

  // Shared by drawing and the handles: a primary main-button press, caught before the element's other
  // listeners, becomes a drag when the gesture accepts it.
  const bindDrag = (
    element: HTMLElement,
    reference: () => HTMLElement,
    accept: (pressTime: number, event: PointerEvent) => Gesture | null,
  ) => {
    let swallowClick = false;
    let active: { pointerId: number; left: number; width: number; page: number; span: number; gesture: Gesture } | null =
      null;
    const timeAt = (x: number) => active!.page + (active!.span * (x - active!.left)) / active!.width;
    const finish = (commit: boolean) => {
      if (!active) return;
      const { gesture } = active;
      active = null;
      dragging = false;
      swallowClick = true;
      const result = commit ? gesture.end() : null;
      if (result && isValidLoop(result, view.duration)) commitLoop(result);
      else draw();
    };
    listen(
      element,
      'pointerdown',
      (event) => {
        swallowClick = false;
        if (active || !event.isPrimary || event.button !== 0 || toggle.disabled) return;
        const ref = reference();
        const width = ref.clientWidth;
        if (!(width > 0)) return;
        const left = ref.getBoundingClientRect().left + ref.clientLeft;
        const { page, span } = view;
        const pressTime = page + (span * (event.clientX - left)) / width;
        const gesture = accept(pressTime, event);
        if (!gesture) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        element.setPointerCapture(event.pointerId);
        active = { pointerId: event.pointerId, left, width, page, span, gesture };
        dragging = true;
        draw(gesture.move(pressTime, event));
      },
      { capture: true },
    );
    listen(element, 'pointermove', (event) => {
      if (!active || event.pointerId !== active.pointerId) return;
      draw(active.gesture.move(timeAt(event.clientX), event));
    });
    listen(element, 'pointerup', (event) => {
      if (!active || event.pointerId !== active.pointerId) return;
      active.gesture.move(timeAt(event.clientX), event);
      finish(true);
    });
    for (const type of ['pointercancel', 'lostpointercapture'] as const) {
      listen(element, type, (event) => {
        if (active && event.pointerId === active.pointerId) finish(false);
      });
    }
    listen(
      element,
      'click',
      (event) => {
        if (!swallowClick) return;
        swallowClick = false;
        event.preventDefault();
        event.stopImmediatePropagation();
      },
      { capture: true },
    );
  };

  const bindLoopDraw = (element: HTMLElement) => {
    bindDrag(
      element,
      () => element,
      (_, press) => {
        if (!drawMode && !press.shiftKey) return null;
        const low = view.page;
        const high = Math.min(view.page + view.span, view.duration);
        const point = (time: number, event: PointerEvent) =>
          clamp(grid && !event.altKey ? snapToBeat(grid, time, high) : time, low, high);
        let anchor: number | null = null;
        let range: LoopRange = { start: low, end: low };
        return {
          move(time, event) {
            const p = point(time, event);
            if (anchor === null) anchor = p;
            range = { start: Math.min(anchor, p), end: Math.max(anchor, p) };
            return range;
          },
          end: () => ({ ...range, enabled: true }),
        };
      },
    );
  };

  const bindHandle = (handle: HTMLElement, isEnd: boolean) => {
    const limit = (current: Loop, edge: number): LoopRange =>
      isEnd
        ? { start: current.start, end: clamp(edge, current.start + minLoopSeconds, view.duration) }
        : { start: clamp(edge, 0, current.end - minLoopSeconds), end: current.end };
    bindDrag(
      handle,
      () => scale,
      (pressTime) => {
        const current = loop;
        if (!current) return null;
        let moved: LoopRange = current;
        let started = false;
        return {
          move(time, event) {
            // The press itself only starts the drag; the edge moves with the pointer from there.
            if (!started) {
              started = true;
              return moved;
            }
            let edge = (isEnd ? current.end : current.start) + time - pressTime;
            if (grid && !event.altKey) edge = snapToBeat(grid, edge, view.duration);
            moved = limit(current, edge);
            return moved;
          },
          end: () => ({ ...moved, enabled: current.enabled }),
        };
      },
    );
    listen(handle, 'keydown', (event) => {
      if (!loop || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
      event.preventDefault();
      const delta = (event.key === 'ArrowLeft' ? -1 : 1) * (event.shiftKey ? nudgeShiftSeconds : nudgeSeconds);
      const moved = limit(loop, (isEnd ? loop.end : loop.start) + delta);
      commitLoop({ ...moved, enabled: loop.enabled });
    });
  };

  listen(toggle, 'click', () => {
    if (loop) commitLoop({ ...loop, enabled: !loop.enabled });
    else {
      const { page, span, duration } = view;
      commitLoop({ start: Math.max(0, Math.min(page, duration - minLoopSeconds)), end: Math.min(duration, page + span), enabled: true });
    }
  });
  listen(select, 'click', () => {
    drawMode = !drawMode;
    draw();
  });
  listen(prev, 'click', () => jump(-1));
  listen(next, 'click', () => jump(1));
  listen(doc, 'keydown', (event) => {
    if (event.key !== 'Escape' || !drawMode || doc.querySelector('dialog[open]')) return;
    drawMode = false;
    draw();
  });
  listen(doc, 'vel-kor-language' as keyof HTMLElementEventMap, () => draw());
  bindHandle(startHandle, false);
  bindHandle(endHandle, true);

  for (const control of controls) control.disabled = true;
  startHandle.hidden = true;
  endHandle.hidden = true;
  draw();

  return {
    getLoop: () => loop,
    commitLoop,
    setLoopCommitHandler(handler) {
      onCommit = handler;
    },
    setLoopJumpHandler(handler) {
      onJump = handler;
    },
    setLoopTempo(bpm) {
      tempo = jumpTempo(bpm);
    },
    setLoopGrid(next) {
      grid = next;
    },
    setLoopView(page, span, duration) {
      view = { page, span, duration };
      for (const control of controls) control.disabled = duration < minLoopSeconds;
      draw();
    },
    isLoopDragging: () => dragging,
    bindLoopDraw,
    dispose() {
      for (const cleanup of cleanups.splice(0)) cleanup();
    },
  };
}

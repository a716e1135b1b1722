// Development page of the studio views (not part of the embedded page): the real page markup with
// the fretboard, look-ahead, knobs, loop controls and timeline at a fixed state, so a person can look
// at them and the end-to-end tests can measure and screenshot them. Served by the Vite dev server as
// /dev/views.html. Query parameters: neck=horizontal|vertical, strings=flipped, left=1, contrast=1,
// lang=pl|en, direction=stack|split, t=seconds (11.8 by default), play=1 (runs the clock).

import '../styles/base.css';
import './views.css';
import { demoPhrase } from '../playback/bassline-synth';
import { noteIndexAt, type Note, type Position } from '../model/bass-model';
import { gridFromTaps, type BeatGrid } from '../model/beat-grid';
import { computePositions } from '../model/fingering';
import { buildFretboard, type FretboardView } from '../studio/views/fretboard';
import { positionText } from '../studio/views/note-cards';
import { boardOrientation, type NeckOrientation } from '../studio/views/fretboard-geometry';
import { createKnob } from '../studio/views/knob';
import { createLookAheadOverlay, type LookAheadOverlay } from '../studio/views/look-ahead-overlay';
import type { Loop } from '../model/loop';
import { createLoopControls, type LoopControls } from '../studio/views/loop-controls';
import { startLanguage } from '../text/text';
import { byId } from '../studio/views/by-id';
import { createTimeline, type TimelineView } from '../studio/views/timeline';
import { stepFrames } from './step-frames';

/** The demo phrase three times over (24 s), long enough for the loop from 10 to 12 s. */
function demoLine(): { notes: Note[]; duration: number } {
  const notes: Note[] = [];
  for (let pass = 0; pass < 3; pass += 1) {
    for (const note of demoPhrase) notes.push({ midi: note.midi, start: note.start + pass * 8, end: note.end + pass * 8 });
  }
  return { notes, duration: 24 };
}

/** A 12-minute line of about 3,000 notes for the frame benchmark (deterministic). */
function longLine(): { notes: Note[]; duration: number } {
  const notes: Note[] = [];
  let seed = 7;
  const random = () => {
    seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
    return seed / 2_147_483_648;
  };
  let t = 0.2;
  while (t < 719) {
    const length = 0.1 + random() * 0.2;
    notes.push({ midi: 28 + Math.floor(random() * 30), start: t, end: t + length });
    t += length + 0.02 + random() * 0.04;
  }
  return { notes, duration: 720 };
}

/** Waveform peaks: a decaying body at every note start, and the bass band under the notes. */
function peaksOf(notes: readonly Note[], duration: number): { peaks: Float32Array; bass: Float32Array } {
  const perSecond = 100;
  const peaks = new Float32Array(Math.ceil(duration * perSecond));
  const bass = new Float32Array(peaks.length);
  for (let i = 0; i < peaks.length; i += 1) peaks[i] = 0.05 + 0.04 * Math.abs(Math.sin(i * 0.37));
  for (const note of notes) {
    const from = Math.floor(note.start * perSecond);
    const to = Math.min(peaks.length, Math.ceil(note.end * perSecond));
    for (let i = from; i < to; i += 1) {
      const decay = Math.exp(-(i - from) / 25);
      peaks[i] = Math.max(peaks[i], 0.25 + 0.6 * decay);
      bass[i] = Math.max(bass[i], 0.08 + 0.45 * decay);
    }
  }
  return { peaks, bass };
}

interface Views {
  fretboard: FretboardView;
  lookAhead: LookAheadOverlay;
  loops: LoopControls;
  timeline: TimelineView;
  /** Frames in which the timeline redrew its window. */
  redraws: number;
}

interface Session {
  notes: Note[];
  positions: Position[];
  duration: number;
  grid: BeatGrid | null;
  rate: number;
  shown: { current: number; next: number };
}

async function mountStudio(): Promise<void> {
  // The real markup of the page, so the views are checked against what the page carries.
  const html = await (await fetch('/index.html')).text();
  const studio = new DOMParser().parseFromString(html, 'text/html').getElementById('studio');
  if (!studio) throw new Error('index.html has no #studio');
  document.body.replaceChildren(document.importNode(studio, true));
}

function applyLayout(params: URLSearchParams): void {
  const studio = byId(document, 'studio');
  const orientation: NeckOrientation = params.get('neck') === 'vertical' ? 'vertical' : 'horizontal';
  const invertStrings = params.get('strings') === 'flipped';
  const leftHanded = params.get('left') === '1';
  const signs = boardOrientation({ orientation, invertStrings, leftHanded });
  studio.dataset.neck = orientation;
  studio.dataset.direction = params.get('direction') === 'split' ? 'split' : 'stack';
  studio.style.setProperty('--fret-order', String(signs.along));
  studio.style.setProperty('--string-order', String(signs.across));
  studio.toggleAttribute('data-strings-flipped', invertStrings);
  studio.toggleAttribute('data-left-handed', leftHanded);
  document.documentElement.toggleAttribute('data-high-contrast', params.get('contrast') === '1');
}

function createViews(): Views {
  const fretboard = buildFretboard(document);
  const lookAhead = createLookAheadOverlay(document, null);
  const loops = createLoopControls(document);
  const counted: Views = { fretboard, lookAhead, loops, timeline: undefined as unknown as TimelineView, redraws: 0 };
  counted.timeline = createTimeline(document, {
    loops: {
      getLoop: () => loops.getLoop(),
      isLoopDragging: () => loops.isLoopDragging(),
      bindLoopDraw: (element) => loops.bindLoopDraw(element),
      setLoopView: (page, span, duration) => {
        counted.redraws += 1;
        loops.setLoopView(page, span, duration);
      },
    },
    now: () => performance.now(),
    requestFrame: (callback) => requestAnimationFrame(callback),
    cancelFrame: (handle) => cancelAnimationFrame(handle),
    pixelRatio: () => window.devicePixelRatio,
    observeResize: (elements, callback) => {
      const observer = new ResizeObserver(callback);
      for (const element of elements) observer.observe(element);
      return () => observer.disconnect();
    },
  });
  return counted;
}

/** The controller's next-note rule: inside an enabled loop the next note wraps to the loop's first note. */
function nextNoteAcrossLoop(notes: readonly Note[], index: number, t: number, loop: Loop | null): { index: number; at: number | null } {
  const plain = { index, at: notes[index]?.start ?? null };
  if (!loop || !loop.enabled || t < loop.start || t >= loop.end) return plain;
  if (notes[index] && notes[index].start < loop.end) return plain;
  const j = noteIndexAt(notes, loop.start);
  if (notes[j] && notes[j].start < loop.end) return { index: j, at: loop.end + Math.max(0, notes[j].start - loop.start) };
  return { index: -1, at: null };
}

/** `mark`, when given, is called after each view's part of the update (the benchmark times them apart). */
function frameUpdate(views: Views, session: Session, t: number, follow: boolean, mark?: (view: number) => void): void {
  const { notes, positions } = session;
  const loop = views.loops.getLoop();
  const r = noteIndexAt(notes, t);
  const current = notes[r] && notes[r].start <= t ? r : -1;
  const next = nextNoteAcrossLoop(notes, current === -1 ? r : r + 1, t, loop);
  if (current !== session.shown.current || next.index !== session.shown.next) {
    session.shown = { current, next: next.index };
    views.fretboard.showNoteCards(
      notes[current] ?? null,
      notes[next.index] ?? null,
      positions[current] ?? null,
      positions[next.index] ?? null,
      positions[r - 1] ?? null,
    );
  }
  views.fretboard.animateFretboard(t, notes[current] ?? null, next.at, session.rate);
  mark?.(0);
  views.lookAhead.renderLookAhead(notes, positions, t, session.rate, positions[current] ?? null, loop);
  mark?.(1);
  views.timeline.updateTimeline(t, current, -1, follow);
  mark?.(2);
}

function loadLine(views: Views, line: { notes: Note[]; duration: number }, rate = 1): Session {
  const positions = computePositions(line.notes);
  const { peaks, bass } = peaksOf(line.notes, line.duration);
  // Four taps on the demo's 75 BPM pulse.
  const grid = gridFromTaps([0, 0.8, 1.6, 2.4]);
  views.loops.setLoopTempo(75);
  views.loops.setLoopGrid(grid);
  views.timeline.setTimelineGrid(grid);
  views.timeline.setTimelineNotes(line.notes, line.duration, (i) => positionText(positions[i]), true);
  views.timeline.setWaveform(peaks, line.duration, bass);
  byId<HTMLInputElement>(document, 'overview-seek').disabled = false;
  return { notes: line.notes, positions, duration: line.duration, grid, rate, shown: { current: -2, next: -2 } };
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? 0;
}

/**
 * The frame benchmark: one frame update of fretboard, look-ahead and timeline over a 12-minute line,
 * once per animation frame, timed with and without the style and layout it forces. Mutations of the
 * element tree inside the timeline lanes and the overview are counted in frames where the window did
 * not move. The driver runs it in batches (`step`) so no single script call runs for minutes.
 */
function createFrameBench(views: Views, options: { parts?: boolean } = {}) {
  views.loops.commitLoop(null);
  const session = loadLine(views, longLine());
  const watched = [document.querySelector('.track-grid'), document.querySelector('.overview')].filter(
    (el): el is Element => !!el,
  );
  const observer = new MutationObserver(() => {});
  const start = 300;
  const times: number[] = [];
  const scriptTimes: number[] = [];
  let flips = 0;
  let between = 0;
  const partTimes = [[], [], []] as number[][];
  const stepper = stepFrames((frame) => {
    const redraws = views.redraws;
    const began = performance.now();
    let partBegan = began;
    const mark = options.parts
      ? (view: number) => {
          void document.body.offsetHeight;
          const now = performance.now();
          partTimes[view].push(now - partBegan);
          partBegan = now;
        }
      : undefined;
    frameUpdate(views, session, start + frame / 60, true, mark);
    scriptTimes.push(performance.now() - began);
    void document.body.offsetHeight; // the style and layout this frame's writes cost
    times.push(performance.now() - began);
    const mutations = observer.takeRecords().filter((record) => record.type === 'childList').length;
    if (views.redraws !== redraws) flips += 1;
    else between += mutations;
  });
  frameUpdate(views, session, start, true);
  for (const el of watched) observer.observe(el, { childList: true, subtree: true });
  observer.takeRecords();
  return {
    /** One frame update at track time t, untimed (for probing the update's parts). */
    update(t: number): void {
      frameUpdate(views, session, t, true);
    },
    step: (frames: number) => stepper.step(frames),
    finish(): Record<string, number> {
      observer.disconnect();
      const mean = (values: number[]) => values.reduce((sum, t) => sum + t, 0) / Math.max(1, values.length);
      const parts: Record<string, number> = options.parts
        ? {
            fretboard_mean_ms: mean(partTimes[0]),
            fretboard_p95_ms: percentile(partTimes[0], 95),
            look_ahead_mean_ms: mean(partTimes[1]),
            look_ahead_p95_ms: percentile(partTimes[1], 95),
            timeline_mean_ms: mean(partTimes[2]),
            timeline_p95_ms: percentile(partTimes[2], 95),
          }
        : {};
      return {
        ...parts,
        frames: times.length,
        notes: session.notes.length,
        frame_p50_ms: percentile(times, 50),
        frame_p95_ms: percentile(times, 95),
        frame_max_ms: Math.max(...times),
        frame_mean_ms: times.reduce((sum, t) => sum + t, 0) / times.length,
        script_mean_ms: scriptTimes.reduce((sum, t) => sum + t, 0) / scriptTimes.length,
        script_p50_ms: percentile(scriptTimes, 50),
        script_p95_ms: percentile(scriptTimes, 95),
        flips,
        mutations_between_flips: between,
        frames_per_second: stepper.framesPerSecond(),
      };
    },
  };
}

async function main(): Promise<void> {
  const params = new URLSearchParams(location.search);
  await mountStudio();
  const lang = params.get('lang') === 'pl' ? 'pl' : 'en';
  startLanguage(document, { getItem: () => lang, setItem: () => {} });
  applyLayout(params);

  const views = createViews();
  const knobValues: [string, number, number | null | undefined][] = [
    ['backing-gain', 0, undefined],
    ['kick-level', 3, -17.6],
    ['bass-gain', -6, undefined],
    ['input-gain', 0, undefined],
  ];
  for (const [id, value, reference] of knobValues) {
    const input = byId<HTMLInputElement>(document, id);
    createKnob(input, () => {})(value, false, false, reference);
  }

  let session = loadLine(views, demoLine());
  views.loops.commitLoop({ start: 10, end: 12, enabled: true });
  let t = Number(params.get('t') ?? '11.8');
  if (!Number.isFinite(t)) t = 11.8;
  views.timeline.updateTimeline(t, -1, -1, true);
  for (const take of [
    { time: 10.48, midi: 38, cents: 4.2, expected: 38 },
    { time: 10.97, midi: 41, cents: -13.6, expected: 40 },
    { time: 11.45, midi: 43, cents: 1.1 },
  ]) {
    views.timeline.addTake(take);
  }

  const setTime = (next: number) => {
    t = Math.min(session.duration, Math.max(0, next));
    frameUpdate(views, session, t, true);
  };
  views.lookAhead.bindLookAhead(() => frameUpdate(views, session, t, false));
  views.timeline.setTimelineHandlers(setTime, setTime, () => {}, () => {});
  setTime(t);

  if (params.get('play') === '1') {
    let last = performance.now();
    const tick = (now: number) => {
      const loop = views.loops.getLoop();
      let next = t + ((now - last) / 1000) * session.rate;
      last = now;
      if (loop?.enabled && t < loop.end && next >= loop.end) next = loop.start + (next - loop.end);
      if (next >= session.duration) next = 0;
      setTime(next);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  Object.assign(window, {
    velkorViews: {
      setTime,
      time: () => t,
      positions: () => ({
        current: session.positions[session.shown.current] ?? null,
        next: session.positions[session.shown.next] ?? null,
      }),
      frameBench: (options?: { parts?: boolean }) => createFrameBench(views, options),
      views,
      reload: () => {
        session = loadLine(views, demoLine());
        setTime(t);
      },
    },
  });
  document.documentElement.dataset.ready = 'true';
}

void main();

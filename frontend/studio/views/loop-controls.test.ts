// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Loop } from '../../model/loop';
import { createLoopControls, type LoopControls } from './loop-controls';
import { pointer } from '../../testing/test-support';

vi.mock('../../text/text', () => ({ pickText: (pair: readonly [string, string]) => pair[1] }));

const $ = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector(selector) as T;
let controls: LoopControls;
let commits: (Loop | null)[];
let jumps: [Loop, Loop | null][];
let laneClicks: number;

function width(el: HTMLElement, px: number) {
  Object.defineProperty(el, 'clientWidth', { value: px, configurable: true });
}

beforeEach(() => {
  document.body.innerHTML = `
    <section class="timeline">
      <button id="loop-toggle">↻</button><button id="loop-select">↔</button>
      <button id="loop-prev">«</button>
      <select id="loop-step"><option value="loop">Loop</option><option value="1">1</option><option value="4">4</option><option value="8">8</option></select>
      <button id="loop-next">»</button>
      <div id="timeline-scale"><button id="loop-start" aria-label="Loop start">A</button><button id="loop-end" aria-label="Loop end">B</button></div>
      <div class="timeline-track" id="lane"></div>
      <div id="loop-region"></div>
      <i id="overview-loop"></i>
    </section>`;
  width($('#timeline-scale'), 800);
  width($('#lane'), 800);
  controls = createLoopControls(document);
  commits = [];
  jumps = [];
  laneClicks = 0;
  controls.setLoopCommitHandler((loop) => commits.push(loop));
  controls.setLoopJumpHandler((loop, previous) => jumps.push([loop, previous]));
  $('#lane').addEventListener('pointerdown', () => (laneClicks += 1));
  controls.bindLoopDraw($('#lane'));
});

const click = (id: string) => $(id).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
const drag = (el: HTMLElement, fromX: number, toX: number, init: PointerEventInit = {}) => {
  el.dispatchEvent(pointer('pointerdown', fromX, 0, init));
  el.dispatchEvent(pointer('pointermove', (fromX + toX) / 2, 0, init));
  el.dispatchEvent(pointer('pointerup', toX, 0, init));
  el.dispatchEvent(pointer('lostpointercapture', toX, 0, init));
};

describe('loop controls', () => {
  it('start disabled with hidden handles and enable with a track window', () => {
    expect($<HTMLButtonElement>('#loop-toggle').disabled).toBe(true);
    expect($<HTMLSelectElement>('#loop-step').disabled).toBe(true);
    expect($('#loop-start').hidden).toBe(true);
    expect($('#loop-region').hidden).toBe(true);
    controls.setLoopView(0, 8, 30);
    expect($<HTMLButtonElement>('#loop-next').disabled).toBe(false);
    controls.setLoopView(0, 0.05, 0.05);
    expect($<HTMLButtonElement>('#loop-next').disabled).toBe(true);
  });

  it('toggles: the visible window first, then the enabled flag keeping the range', () => {
    controls.setLoopView(8, 8, 30);
    click('#loop-toggle');
    expect(commits).toEqual([{ start: 8, end: 16, enabled: true }]);
    expect($('#loop-toggle').getAttribute('aria-pressed')).toBe('true');
    click('#loop-toggle');
    expect(commits[1]).toEqual({ start: 8, end: 16, enabled: false });
    expect($('#loop-region').hidden).toBe(false);
    expect($('#loop-region').hasAttribute('data-enabled')).toBe(false);
  });

  it('draws the region and handles inside the window', () => {
    controls.setLoopView(8, 8, 32);
    controls.commitLoop({ start: 6, end: 15.8, enabled: true });
    expect($('#loop-region').style.left).toBe('0%');
    expect(parseFloat($('#loop-region').style.width)).toBeCloseTo(97.5, 10);
    expect($('#overview-loop').style.left).toBe('18.75%');
    expect(parseFloat($('#loop-end').style.left)).toBeCloseTo(97.5, 10);
    expect($('#loop-start').hidden).toBe(true);
    expect($('#loop-end').hidden).toBe(false);
    expect($('#loop-end').hasAttribute('data-edge')).toBe(true);
    expect($('#loop-end').title).toBe('Loop end · 15.800 s');
  });

  it.each([
    ['loop', '#loop-next', { start: 8, end: 10 }],
    ['loop', '#loop-prev', { start: 8, end: 10 }],
    ['8', '#loop-prev', { start: 8, end: 12 }],
  ])('creates a loop of the step (%s) at the window start with %s', (step, button, range) => {
    controls.setLoopView(8, 8, 30);
    $<HTMLSelectElement>('#loop-step').value = step;
    click(button);
    expect(jumps).toEqual([[{ ...range, enabled: true }, null]]);
    expect(commits).toEqual([]);
  });

  it('jumps by beats keeping the enabled state, stopped by the track end', () => {
    controls.setLoopView(8, 8, 13);
    controls.commitLoop({ start: 10, end: 12, enabled: false });
    $<HTMLSelectElement>('#loop-step').value = '4';
    click('#loop-next');
    expect(jumps[0]).toEqual([{ start: 11, end: 13, enabled: false }, { start: 10, end: 12, enabled: false }]);
    expect(controls.getLoop()).toEqual({ start: 11, end: 13, enabled: false });
    expect(commits).toHaveLength(1);
  });

  it('jumps by the loop length onto the beat nearest the old end with a grid', () => {
    controls.setLoopView(0, 8, 60);
    controls.setLoopGrid({ anchorTime: 0.1, beatSeconds: 0.5, beatsPerBar: 4 });
    controls.commitLoop({ start: 10, end: 11.3, enabled: true });
    click('#loop-next');
    expect(jumps[0][0].start).toBeCloseTo(11.1, 10);
    expect(jumps[0][0].end).toBeCloseTo(12.4, 10);
  });

  it('uses 120 BPM for a tempo that is missing or not positive', () => {
    controls.setLoopView(0, 8, 60);
    controls.setLoopTempo(-5);
    controls.commitLoop({ start: 10, end: 12, enabled: true });
    $<HTMLSelectElement>('#loop-step').value = '4';
    click('#loop-prev');
    expect(jumps[0][0]).toEqual({ start: 8, end: 10, enabled: true });
  });
});

describe('drawing a loop', () => {
  it('takes a Shift-drag before the lane’s own listeners and swallows its click', () => {
    controls.setLoopView(8, 8, 30);
    let clicks = 0;
    $('#lane').addEventListener('click', () => (clicks += 1));
    drag($('#lane'), 100, 300, { shiftKey: true });
    expect(laneClicks).toBe(0);
    expect(commits).toEqual([{ start: 9, end: 11, enabled: true }]);
    $('#lane').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(clicks).toBe(0);
    $('#lane').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(clicks).toBe(1);
  });

  it('leaves a plain press to the timeline outside draw mode', () => {
    controls.setLoopView(8, 8, 30);
    drag($('#lane'), 100, 300);
    expect(laneClicks).toBe(1);
    expect(commits).toEqual([]);
  });

  it('draws in draw mode, backwards, snapping to the grid unless Alt is held', () => {
    controls.setLoopView(0, 8, 30);
    controls.setLoopGrid({ anchorTime: 0, beatSeconds: 0.5, beatsPerBar: 4 });
    click('#loop-select');
    expect($('.timeline').hasAttribute('data-loop-select')).toBe(true);
    drag($('#lane'), 330, 110); // 3.3 s to 1.1 s
    expect(commits).toEqual([{ start: 1, end: 3.5, enabled: true }]);
    expect($('.timeline').hasAttribute('data-loop-select')).toBe(false);
    click('#loop-select');
    drag($('#lane'), 330, 110, { altKey: true });
    expect(commits[1]!.start).toBeCloseTo(1.1, 10);
    expect(commits[1]!.end).toBeCloseTo(3.3, 10);
  });

  it('keeps the previous loop after a drag shorter than 0.1 s', () => {
    controls.setLoopView(0, 8, 30);
    controls.commitLoop({ start: 2, end: 4, enabled: false });
    drag($('#lane'), 100, 105, { shiftKey: true });
    expect(commits).toHaveLength(1);
    expect(controls.getLoop()).toEqual({ start: 2, end: 4, enabled: false });
    expect(controls.isLoopDragging()).toBe(false);
  });

  it('ends a cancelled drag without a commit', () => {
    controls.setLoopView(0, 8, 30);
    $('#lane').dispatchEvent(pointer('pointerdown', 100, 0, { shiftKey: true }));
    expect(controls.isLoopDragging()).toBe(true);
    $('#lane').dispatchEvent(pointer('pointermove', 400, 0));
    expect($('#loop-region').hidden).toBe(false);
    $('#lane').dispatchEvent(pointer('pointercancel', 400, 0));
    expect(controls.isLoopDragging()).toBe(false);
    expect(commits).toEqual([]);
    expect($('#loop-region').hidden).toBe(true);
  });

  it('leaves draw mode on Escape unless a dialog is open', () => {
    controls.setLoopView(0, 8, 30);
    click('#loop-select');
    document.body.insertAdjacentHTML('beforeend', '<dialog open></dialog>');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect($('#loop-select').getAttribute('aria-pressed')).toBe('true');
    document.querySelector('dialog')!.remove();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect($('#loop-select').getAttribute('aria-pressed')).toBe('false');
  });
});

describe('loop handles', () => {
  beforeEach(() => {
    controls.setLoopView(0, 8, 30);
    controls.commitLoop({ start: 2, end: 4, enabled: false });
    commits = [];
  });

  it('stops A 0.1 s before B and keeps a disabled loop disabled', () => {
    drag($('#loop-start'), 200, 700);
    expect(commits).toHaveLength(1);
    expect(commits[0]!.start).toBeCloseTo(3.9, 10);
    expect(commits[0]!.end).toBe(4);
    expect(commits[0]!.enabled).toBe(false);
  });

  it('moves B by the pointer difference, snapped, up to the duration', () => {
    controls.setLoopGrid({ anchorTime: 0, beatSeconds: 0.5, beatsPerBar: 4 });
    drag($('#loop-end'), 400, 520); // +1.2 s → 5.2 s → beat at 5.0
    expect(commits[0]).toEqual({ start: 2, end: 5, enabled: false });
    drag($('#loop-end'), 500, 5000);
    expect(commits[1]!.end).toBe(30);
  });

  it('nudges a focused edge with the arrow keys without snapping', () => {
    controls.setLoopGrid({ anchorTime: 0, beatSeconds: 0.5, beatsPerBar: 4 });
    $('#loop-start').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', cancelable: true }));
    expect(commits[0]!.start).toBeCloseTo(2.05, 10);
    $('#loop-end').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', shiftKey: true, cancelable: true }));
    expect(commits[1]!.end).toBeCloseTo(3.5, 10);
    $('#loop-start').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', shiftKey: true }));
    $('#loop-start').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', shiftKey: true }));
    $('#loop-start').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', shiftKey: true }));
    $('#loop-start').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', shiftKey: true }));
    $('#loop-start').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', shiftKey: true }));
    expect(controls.getLoop()!.start).toBe(0);
  });
});

// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createKnob, knobText } from './knob';
import { wheel } from '../../testing/test-support';

const language = vi.hoisted(() => ({ current: 'en' as 'pl' | 'en' }));
vi.mock('../../text/text', () => ({
  pickText: (pair: readonly [string, string]) => pair[language.current === 'en' ? 1 : 0],
}));

describe('knobText', () => {
  it.each([
    [3, undefined, 'en', '+3 dB'],
    [0, undefined, 'en', '0 dB'],
    [-12, undefined, 'en', '-12 dB'],
    [3, null, 'en', 'Kick level unavailable'],
    [3, null, 'pl', 'Poziom stopy niedostępny'],
    [3, -17.6, 'en', '+3 dB · Measured reference: -18 dBFS'],
    [-2, -6.2, 'pl', '-2 dB · Automatyczne odniesienie: -6 dBFS'],
  ] as const)('%i dB with reference %s in %s reads %s', (value, reference, lang, text) => {
    language.current = lang;
    expect(knobText(value, reference)).toBe(text);
  });
});

function pointer(type: string, x: number, y: number, pointerId = 1): PointerEvent {
  return new PointerEvent(type, { clientX: x, clientY: y, pointerId, button: 0, bubbles: true, cancelable: true });
}

describe('createKnob', () => {
  let input: HTMLInputElement;
  let span: HTMLElement;
  let changes: number[];
  let update: ReturnType<typeof createKnob>;

  beforeEach(() => {
    language.current = 'en';
    document.body.innerHTML = `<span class="kick-knob"><input id="kick-level" type="range" min="-24" max="9" step="1" value="0" aria-label="Kick volume"><i class="kick-dial" aria-hidden="true"></i></span>`;
    input = document.getElementById('kick-level') as HTMLInputElement;
    span = input.parentElement as HTMLElement;
    changes = [];
    update = createKnob(input, (db) => changes.push(db));
  });

  it.each([
    ['40 pixels up', 100, 60, 100, 100, 9],
    ['200 pixels down', 100, 300, 100, 100, -24],
    ['8 pixels right', 100, 100, 108, 100, 2],
    ['6 pixels up and left', 100, 94, 98, 100, 1],
  ])('drags %s', (_, fromY, toY, toX, fromX, value) => {
    input.dispatchEvent(pointer('pointerdown', fromX, fromY));
    input.dispatchEvent(pointer('pointermove', toX, toY));
    input.dispatchEvent(pointer('pointerup', toX, toY));
    input.dispatchEvent(pointer('lostpointercapture', toX, toY));
    expect(input.value).toBe(String(value));
    expect(changes.at(-1)).toBe(value);
  });

  it('ignores another pointer and puts the value back when the capture is lost mid-drag', () => {
    update(-6, false);
    input.dispatchEvent(pointer('pointerdown', 0, 100));
    input.dispatchEvent(pointer('pointermove', 0, 80));
    input.dispatchEvent(pointer('pointermove', 0, 0, 2));
    expect(input.value).toBe('-1');
    input.dispatchEvent(pointer('lostpointercapture', 0, 80));
    expect(input.value).toBe('-6');
    expect(changes.at(-1)).toBe(-6);
  });

  it('does not jump when a state refresh arrives during a drag', () => {
    input.dispatchEvent(pointer('pointerdown', 0, 100));
    input.dispatchEvent(pointer('pointermove', 0, 88));
    update(-10, false);
    expect(input.value).toBe('3');
    input.dispatchEvent(pointer('pointerup', 0, 88));
    update(-10, false);
    expect(input.value).toBe('-10');
  });

  it('resets on double-click unless already at 0 dB', () => {
    span.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(changes).toEqual([]);
    update(5, false);
    span.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(changes).toEqual([0]);
  });

  it('steps one decibel per wheel event and lets Ctrl + wheel through', () => {
    const down = wheel({ deltaY: 120 });
    span.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    span.dispatchEvent(wheel({ deltaY: -3 }));
    span.dispatchEvent(wheel({ deltaY: -3 }));
    expect(changes).toEqual([-1, 0, 1]);
    const zoom = wheel({ deltaY: 120, ctrlKey: true });
    span.dispatchEvent(zoom);
    expect(zoom.defaultPrevented).toBe(false);
    expect(changes).toHaveLength(3);
  });

  it('ignores every gesture while disabled or busy', () => {
    update(2, true);
    expect(input.disabled).toBe(true);
    input.dispatchEvent(pointer('pointerdown', 0, 100));
    input.dispatchEvent(pointer('pointermove', 0, 0));
    span.dispatchEvent(new MouseEvent('dblclick'));
    span.dispatchEvent(wheel({ deltaY: 1 }));
    expect(changes).toEqual([]);
    expect(input.value).toBe('0'); // busy: the value is not written either
    update(2, false, true);
    expect(input.disabled).toBe(true);
    expect(input.value).toBe('2');
  });

  it('turns the dial to the end stops and writes the tooltip with the measured reference', () => {
    update(3, false, false, -17.6);
    expect(span.title).toBe('Kick volume · +3 dB · Measured reference: -18 dBFS');
    expect(input.getAttribute('aria-valuetext')).toBe('+3 dB · Measured reference: -18 dBFS');
    expect(span.style.getPropertyValue('--turn')).toBe(`${(3 / 9) * 145}deg`);
    update(-24, false, false, null);
    expect(span.title).toBe('Kick volume · Kick level unavailable');
    expect(span.style.getPropertyValue('--turn')).toBe('-145deg');
  });
});

// Rotary knobs: an invisible range input laid over a round dial. The input gives keyboard, assistive
// technology and form behaviour; the pointer gestures (drag, wheel, double-click) are the knob's own.

import { pickText } from '../../text/text';

/** Update function of a knob: the mixer strips push state back through it whenever they are refreshed. */
export type KnobUpdate = (value: number, busy: boolean, unavailable?: boolean, reference?: number | null) => void;

const endStopDegrees = 145;
const dbPerPixel = 0.25;

function signedDb(value: number): string {
  const whole = Math.round(value);
  return `${whole > 0 ? '+' : ''}${whole} dB`;
}

/** The knob's spoken and hinted value; the kick knob adds its measured reference level (null when unknown). */
export function knobText(value: number, reference?: number | null): string {
  if (reference === undefined) return signedDb(value);
  if (reference === null) return pickText(['Poziom stopy niedostępny', 'Kick level unavailable']);
  return `${signedDb(value)} · ${pickText(['Automatyczne odniesienie', 'Measured reference'])}: ${Math.round(reference)} dBFS`;
}

interface DragState {
  pointerId: number;
  x: number;
  y: number;
  startValue: number;
}

/**
 * Drag up or right to raise the value by `unitsPerPixel` per pixel. A gesture that loses its pointer
 * capture before release (a cancelled touch, a window switch) puts the value back where it started.
 * Returns whether a drag is in progress.
 */
export function bindKnobDrag(
  input: HTMLInputElement,
  setValue: (value: number) => void,
  unitsPerPixel: number,
): () => boolean {
  let drag: DragState | null = null;
  input.addEventListener('pointerdown', (event) => {
    if (input.disabled || event.button !== 0) return;
    event.preventDefault();
    input.focus({ preventScroll: true });
    input.setPointerCapture(event.pointerId);
    drag = { pointerId: event.pointerId, x: event.clientX, y: event.clientY, startValue: Number(input.value) };
  });
  input.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.pointerId || input.disabled) return;
    setValue(drag.startValue + (event.clientX - drag.x + drag.y - event.clientY) * unitsPerPixel);
  });
  input.addEventListener('pointerup', (event) => {
    if (drag && event.pointerId === drag.pointerId) drag = null;
  });
  input.addEventListener('lostpointercapture', (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const { startValue } = drag;
    drag = null;
    setValue(startValue);
  });
  return () => drag !== null;
}

function clampToInput(input: HTMLInputElement, value: number): number {
  const min = Number(input.min);
  const max = Number(input.max);
  return Math.min(Number.isFinite(max) ? max : value, Math.max(Number.isFinite(min) ? min : value, value));
}

/** Wires one mixer knob (a range input inside its `kick-knob` span) and returns its update function. */
export function createKnob(input: HTMLInputElement, onChange: (db: number) => void): KnobUpdate {
  const span = input.parentElement as HTMLElement;
  let reference: number | null | undefined;

  const render = () => {
    const v = Number(input.value);
    const turn = v < 0 ? (v / 24) * endStopDegrees : (v / 9) * endStopDegrees;
    span.style.setProperty('--turn', `${turn}deg`);
    const text = knobText(v, reference);
    input.setAttribute('aria-valuetext', text);
    span.title = `${input.getAttribute('aria-label') ?? ''} · ${text}`;
  };

  const setValue = (value: number) => {
    input.value = String(clampToInput(input, Math.round(value)));
    render();
    onChange(Number(input.value));
  };

  const dragging = bindKnobDrag(input, setValue, dbPerPixel);
  input.addEventListener('input', () => {
    if (!input.disabled) setValue(Number(input.value));
  });
  span.addEventListener('dblclick', () => {
    if (!input.disabled && Number(input.value) !== 0) setValue(0);
  });
  span.addEventListener(
    'wheel',
    (event) => {
      if (input.disabled || event.ctrlKey || event.metaKey || event.deltaY === 0) return;
      event.preventDefault();
      setValue(Number(input.value) - Math.sign(event.deltaY));
    },
    { passive: false },
  );

  render();
  return (value, busy, unavailable = false, nextReference) => {
    reference = nextReference;
    input.disabled = busy || unavailable;
    if (!busy && !dragging()) input.value = String(value);
    render();
  };
}

// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { createSliderPosition } from './slider-position';

let input: HTMLInputElement;

beforeEach(() => {
  document.body.innerHTML = '<input type="range" min="0" max="100" step="0.001"><button></button>';
  input = document.querySelector('input')!;
});

describe('the slider position', () => {
  it('moves the slider only by steps of a 2000th of the song', () => {
    const position = createSliderPosition(input);
    // t, duration, value shown; 20 s / 2000 = 10 ms
    for (const [t, duration, value] of [
      [2, 20, 2],
      [2.004, 20, 2],
      [2.006, 20, 2.006],
      [2.009, 20, 2.006],
      // Another song of the same steps: its time is written however close the step is.
      [4.012, 40, 4.012],
      [0.5, 0, 0.5],
      [0.6, 0, 0.6],
    ] as const) {
      position.show(t, duration);
      expect(Number(input.value), `${t} of ${duration}`).toBeCloseTo(value, 10);
    }
  });

  it('holds the exact time while it has the keyboard focus', () => {
    const position = createSliderPosition(input);
    position.show(2, 20);
    input.focus();
    position.show(2.004, 20);
    expect(Number(input.value)).toBeCloseTo(2.004, 10);
    document.querySelector('button')!.focus();
    position.show(2.003, 20);
    expect(Number(input.value)).toBeCloseTo(2.004, 10);
  });
});

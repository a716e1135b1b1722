// The playhead's time shown on a range input (the transport's seek slider, the overview's). Writing
// a range input's value lays its thumb out and repaints the slider, so the time is written only when
// the thumb would move by a step a user can see: a 2000th of the song, finer than a pixel of any
// slider of the studio. While the slider holds the keyboard focus it gets the exact time, since an
// arrow key steps from the value the slider holds.

export interface SliderPosition {
  /** Shows time `t` of a song `duration` seconds long. */
  show(t: number, duration: number): void;
}

export const sliderSteps = 2000;

export function createSliderPosition(input: HTMLInputElement): SliderPosition {
  let shownStep = NaN;
  let shownDuration = NaN;
  return {
    show(t, duration) {
      const step = duration > 0 ? Math.round((t / duration) * sliderSteps) : NaN;
      const focused = input.ownerDocument.activeElement === input;
      if (step === shownStep && duration === shownDuration && !focused) return;
      shownStep = step;
      shownDuration = duration;
      input.value = String(t);
    },
  };
}

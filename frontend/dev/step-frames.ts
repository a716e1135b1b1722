// Runs a frame update once per animation frame, in batches the benchmark driver asks for (one script
// call must not run for minutes on a loaded machine), and reports the rate at which frames were
// really shown: the time spent stepping includes the engine's painting between frames.

export interface FrameStepper {
  /** Runs `frames` more frames; resolves with the number of frames run so far. */
  step(frames: number): Promise<number>;
  framesPerSecond(): number;
}

export function stepFrames(update: (frame: number) => void): FrameStepper {
  let frame = 0;
  let stepping = 0;
  return {
    async step(frames) {
      const began = performance.now();
      for (let k = 0; k < frames; k += 1) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
        frame += 1;
        update(frame);
      }
      stepping += performance.now() - began;
      return frame;
    },
    framesPerSecond: () => (frame / Math.max(1, stepping)) * 1000,
  };
}

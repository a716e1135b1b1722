// Synthetic signals for the analysis tests: kicks, plucked tones and clicks placed on silence.

export function silence(seconds: number, rate: number): Float32Array {
  return new Float32Array(Math.round(seconds * rate));
}

/** A kick: a sine whose pitch falls from `startHz` to `endHz` under a fast exponential decay. */
export function kickSound(rate: number, options: { startHz?: number; endHz?: number; decay?: number; amplitude?: number } = {}): Float32Array {
  const { startHz = 120, endHz = 55, decay = 0.03, amplitude = 0.6 } = options;
  const out = new Float32Array(Math.round(0.3 * rate));
  let phase = 0;
  for (let i = 0; i < out.length; i++) {
    const t = i / rate;
    const f = endHz + (startHz - endHz) * Math.exp(-t / 0.025);
    out[i] = amplitude * Math.exp(-t / decay) * Math.sin(phase);
    phase += (2 * Math.PI * f) / rate;
  }
  return out;
}

/** A plucked tone: a fundamental with a few harmonics under an exponential decay. */
export function pluck(hz: number, seconds: number, rate: number, options: { amplitude?: number; decay?: number } = {}): Float32Array {
  const { amplitude = 0.4, decay = 1.5 } = options;
  const out = new Float32Array(Math.round(seconds * rate));
  const harmonics = [1, 0.5, 0.3, 0.15];
  for (let i = 0; i < out.length; i++) {
    const t = i / rate;
    let v = 0;
    harmonics.forEach((weight, h) => {
      if ((h + 1) * hz < rate / 2) v += weight * Math.sin(2 * Math.PI * hz * (h + 1) * t);
    });
    const attack = Math.min(1, t / 0.003);
    out[i] = amplitude * attack * Math.exp(-t / decay) * v;
  }
  return out;
}

/** A short bright click (a decaying 1.5 kHz burst). */
export function click(rate: number, amplitude = 0.5): Float32Array {
  const out = new Float32Array(Math.round(0.02 * rate));
  for (let i = 0; i < out.length; i++) out[i] = amplitude * Math.exp(-i / (0.003 * rate)) * Math.sin((2 * Math.PI * 1500 * i) / rate);
  return out;
}

/** Adds `sound` into `target` from `time` seconds on, cut at the target's end. */
export function placeAt(target: Float32Array, sound: Float32Array, time: number, rate: number, gain = 1): Float32Array {
  const first = Math.round(time * rate);
  for (let i = 0; i < sound.length && first + i < target.length; i++) if (first + i >= 0) target[first + i] += gain * sound[i];
  return target;
}

/** `count` copies of `sound` every `interval` seconds from `offset` on. */
export function repeated(sound: Float32Array, seconds: number, rate: number, interval: number, offset = 0): Float32Array {
  const out = silence(seconds, rate);
  for (let t = offset; t < seconds; t += interval) placeAt(out, sound, t, rate);
  return out;
}

// Synthesises a low body signal from a kick stem: the 67 Hz band is squared, which folds it up to
// about twice its frequency, then limited and band-passed at 152 Hz, which keeps the body and
// drops the square's constant part.

const foldCentreHz = 67;
const foldQ = 1.15;
const bodyCentreHz = 152;
const bodyQ = 1.4;
const envelopeDecaySeconds = 0.045;
const foldCap = 0.21;
const foldFloor = 0.035;
const bodyGain = 0.32;

/** A constant 0 dB peak-gain band-pass biquad (b1 = 0, b2 = -b0) in transposed direct form II. */
export function bandPassFilter(rate: number, centreHz: number, q: number): (x: number) => number {
  const w = (2 * Math.PI * centreHz) / rate;
  const alpha = Math.sin(w) / (2 * q);
  const b0 = alpha / (1 + alpha);
  const a1 = (-2 * Math.cos(w)) / (1 + alpha);
  const a2 = (1 - alpha) / (1 + alpha);
  let s1 = 0;
  let s2 = 0;
  return (x) => {
    const y = b0 * x + s1;
    s1 = s2 - a1 * y;
    s2 = -b0 * x - a2 * y;
    return y;
  };
}

export function synthesizeKickBody(samples: Float32Array, rate: number): Float32Array {
  const fold = bandPassFilter(rate, foldCentreHz, foldQ);
  const body = bandPassFilter(rate, bodyCentreHz, bodyQ);
  const decay = Math.exp(-1 / (envelopeDecaySeconds * rate));
  const out = new Float32Array(samples.length);
  let envelope = 0;
  for (let k = 0; k < samples.length; k++) {
    const y = fold(samples[k]!);
    envelope = Math.max(Math.abs(y), envelope * decay);
    out[k] = bodyGain * body(Math.min(foldCap, (y * y) / (foldFloor + envelope)));
  }
  return out;
}

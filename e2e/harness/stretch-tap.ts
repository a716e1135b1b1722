// Page scripts that reach the running app's time-stretch node from outside. The page keeps no
// handle on its audio graph; every method call of the stretch node reads its message port, so a
// wrapped `port` getter finds the node the next time the player talks to it.

/** Installs the finder (once): taps the node's output with an analyser and logs what it is told. */
export const tapStretch = `
  if (window.__stretchTap) return;
  const port = Object.getOwnPropertyDescriptor(AudioWorkletNode.prototype, 'port');
  const post = MessagePort.prototype.postMessage;
  const tap = { node: null, analyser: null, schedules: [] };
  window.__stretchTap = tap;
  Object.defineProperty(AudioWorkletNode.prototype, 'port', {
    configurable: true,
    get() {
      const own = port.get.call(this);
      if (!tap.node && typeof this.schedule === 'function') {
        tap.node = this;
        tap.port = own;
        tap.analyser = this.context.createAnalyser();
        tap.analyser.fftSize = 16384;
        this.connect(tap.analyser);
      }
      return own;
    },
  });
  // Each schedule names the output time from which the node plays its new setting.
  MessagePort.prototype.postMessage = function (data, ...rest) {
    if (this === tap.port && Array.isArray(data) && data[1] === 'schedule' && typeof data[2]?.output === 'number') {
      tap.schedules.push({ wall: performance.now(), now: tap.node.context.currentTime, output: data[2].output, semitones: data[2].semitones });
    }
    return post.call(this, data, ...rest);
  };`;

/**
 * The strongest partial between 60 and 400 Hz at the node's output (parabolic interpolation between
 * bins; above the lowest bass fundamentals, where a bin is a smaller share of the frequency) and the
 * level in dB of the 40-130 Hz band (the bass's fundamentals); null before the node was found.
 */
export const measureStretchOutput = `
  const { analyser } = window.__stretchTap;
  if (!analyser) return null;
  const bins = new Float32Array(analyser.frequencyBinCount);
  analyser.getFloatFrequencyData(bins);
  const hzPerBin = analyser.context.sampleRate / analyser.fftSize;
  let best = -1;
  let low = 0;
  for (let k = Math.ceil(40 / hzPerBin); k <= 400 / hzPerBin; k++) {
    if (k * hzPerBin >= 60 && (best < 0 || bins[k] > bins[best])) best = k;
    if (k * hzPerBin <= 130) low += 10 ** (bins[k] / 10);
  }
  const [a, b, c] = [bins[best - 1], bins[best], bins[best + 1]];
  const shift = (a - c) / (2 * (a - 2 * b + c));
  return { hz: (best + shift) * hzPerBin, lowDb: 10 * Math.log10(low) };`;

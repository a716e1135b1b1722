// Peaks of a track's bass band for the waveform view's bass lane.
import { lowBandSignal } from './kick-analysis';

/** `bins` peak values in 0..1 of the 30-160 Hz band, with isolated kick clicks ranked away. */
export function bassLanePeaks(channels: readonly Float32Array[], rate: number, bins: number): Float32Array {
  const count = Math.max(0, Math.floor(bins));
  const out = new Float32Array(count);
  if (count < 1 || channels.length === 0 || channels[0].length === 0) return out;
  const { data, sampleRate: r } = lowBandSignal(channels, rate);
  if (data.length === 0) return out;

  // A one-pole high-pass at 30 Hz: subtract a slow follower, moved before each subtraction.
  const c = 1 - Math.exp((-2 * Math.PI * 30) / r);
  let state = data[0];
  for (let i = 0; i < data.length; i++) {
    state += c * (data[i] - state);
    data[i] -= state;
  }

  const block = Math.max(1, Math.round(0.02 * r));
  const blocks = Math.ceil(data.length / block);
  const peaks = new Float32Array(blocks);
  for (let k = 0; k < blocks; k++) {
    let peak = 0;
    const end = Math.min(data.length, (k + 1) * block);
    for (let i = k * block; i < end; i++) peak = Math.max(peak, Math.abs(data[i]));
    peaks[k] = peak;
  }

  // The fourth largest of nine neighbouring blocks: up to three isolated spikes do not show.
  const ranked = new Float32Array(blocks);
  const window = new Float32Array(9);
  for (let k = 0; k < blocks; k++) {
    const lo = Math.max(0, k - 4);
    const hi = Math.min(blocks - 1, k + 4);
    const n = hi - lo + 1;
    const values = window.subarray(0, n);
    values.set(peaks.subarray(lo, hi + 1));
    values.sort();
    ranked[k] = values[Math.max(0, n - 4)];
  }

  for (let i = 0; i < count; i++) out[i] = Math.min(1, 1.15 * ranked[Math.min(blocks - 1, Math.floor((i * blocks) / count))]);
  return out;
}

// Bars of a waveform canvas: one bar per two display pixels at most, each the largest peak of its time slice.

export interface WaveformBarsInput {
  peaks: ArrayLike<number>;
  /** Seconds the peaks are spread over. */
  waveformDuration: number;
  rangeStart: number;
  rangeLength: number;
  displayWidth: number;
  pixelWidth: number;
  pixelHeight: number;
  pixelRatio: number;
  /** Bars whose peak lies below this are not drawn (the bass overlay skips near-silence). */
  minPeak?: number;
}

export interface WaveformBar {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const maxWaveformBars = 520;

export function waveformBars(input: WaveformBarsInput): WaveformBar[] {
  const { peaks, waveformDuration, rangeStart, rangeLength, pixelWidth, pixelHeight, pixelRatio } = input;
  const count = peaks.length;
  const bars: WaveformBar[] = [];
  if (count === 0 || !(waveformDuration > 0) || !(rangeLength > 0) || pixelWidth <= 0 || pixelHeight <= 0) return bars;
  const n = Math.min(maxWaveformBars, Math.max(1, Math.floor(input.displayWidth / 2)));
  const pitch = pixelWidth / n;
  const width = Math.max(1, pitch - pixelRatio);
  const secondsPerBar = rangeLength / n;
  for (let k = 0; k < n; k += 1) {
    const barStart = rangeStart + k * secondsPerBar;
    const from = Math.max(0, Math.floor((barStart / waveformDuration) * count));
    // A slice past the end of the data has no peak: no bar rather than a NaN height.
    if (from >= count) break;
    const to = Math.min(count, Math.max(from + 1, Math.ceil(((barStart + secondsPerBar) / waveformDuration) * count)));
    let peak = 0;
    for (let i = from; i < to; i += 1) if (peaks[i] > peak) peak = peaks[i];
    if (input.minPeak !== undefined && peak < input.minPeak) continue;
    const height = Math.max(1, Math.min(1, Math.sqrt(peak)) * (pixelHeight - 3));
    bars.push({ x: k * pitch, y: (pixelHeight - height) / 2, width, height });
  }
  return bars;
}

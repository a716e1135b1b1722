// The input probe: an analyser per input channel keeps the newest samples of the capture context,
// and the page reads them about 25 times a second into a report of the last 100 ms of the loudest
// channel, decimated to about 4 kHz. It is read on the page rather than posted by an audio worklet:
// the input needs a context of its own per open (a context that lives on keeps the capture pipeline
// of every stream it was ever given), and this engine keeps the rendering thread of every closed
// context that had a worklet for the page's life.

/** One report of the probe. */
export interface InputReport {
  /** Root mean square of `samples`. */
  rms: number;
  /** Context time (seconds) of the end of the newest render block in `samples`. */
  endTime: number;
  /** Length of a render block, seconds. */
  blockTime: number;
  /** Rate of `samples`: context rate / stride. */
  rate: number;
  /** The last 100 ms of the loudest channel, decimated, oldest first; the probe reuses it for a later report. */
  samples: Float32Array;
}

export const maxProbeChannels = 8;
const targetRate = 4000;
const ringSeconds = 0.1;
const reportsPerSecond = 25;
/** Frames the engine renders at a time. */
const renderQuantum = 128;
/** The shortest wait between two looks at the context's clock, ms. */
const minimumWaitMs = 4;

function strideOf(contextRate: number): number {
  return Math.max(1, Math.round(contextRate / targetRate));
}

function ringSizeAt(rate: number): number {
  return Math.round(rate * ringSeconds);
}

/** Decimation of a context rate: stride = round(rate / 4000), the decimated rate, and 100 ms of it. */
export function probeShape(contextRate: number): { stride: number; rate: number; ringSize: number } {
  const stride = strideOf(contextRate);
  const rate = contextRate / stride;
  return { stride, rate, ringSize: ringSizeAt(rate) };
}

/**
 * The report of the newest ring size × stride frames of each channel's window (every window ends
 * at the same newest frame): each channel decimated by plain means of `stride` frames, the loudest
 * one (the largest sum of squares, the first on a tie) as the samples. The samples are one of the
 * two ring-sized `buffers`, and the report is `into`, which a caller that reports on and on passes
 * every time: 25 reports a second make no new object then.
 */
export function windowReport(
  windows: readonly Float32Array[],
  contextRate: number,
  endTime: number,
  buffers: readonly [Float32Array, Float32Array] = newReportBuffers(contextRate),
  into?: InputReport,
): InputReport {
  const stride = strideOf(contextRate);
  const rate = contextRate / stride;
  const ringSize = ringSizeAt(rate);
  const span = ringSize * stride;
  let loudest = buffers[0];
  let decimated = buffers[1];
  if (loudest.length !== ringSize || decimated.length !== ringSize) throw new RangeError(`report buffers must hold ${ringSize} samples`);
  let loudestPower = -1;
  for (let w = 0; w < windows.length; w++) {
    const window = windows[w]!;
    const start = window.length - span;
    if (start < 0) throw new RangeError(`a window of ${window.length} frames is shorter than ${span}`);
    let power = 0;
    for (let i = 0; i < ringSize; i++) {
      let sum = 0;
      for (let k = start + i * stride, end = k + stride; k < end; k++) sum += window[k]!;
      const value = sum / stride;
      decimated[i] = value;
      power += value * value;
    }
    if (power > loudestPower) {
      const spare = loudest;
      loudest = decimated;
      decimated = spare;
      loudestPower = power;
    }
  }
  if (loudestPower < 0) loudest.fill(0);
  const rms = Math.sqrt(Math.max(0, loudestPower) / ringSize);
  const blockTime = renderQuantum / contextRate;
  if (!into) return { rms, endTime, blockTime, rate, samples: loudest };
  into.rms = rms;
  into.endTime = endTime;
  into.blockTime = blockTime;
  into.rate = rate;
  into.samples = loudest;
  return into;
}

/** The two buffers `windowReport` decimates into at a context rate. */
export function newReportBuffers(contextRate: number): [Float32Array, Float32Array] {
  const { ringSize } = probeShape(contextRate);
  return [new Float32Array(ringSize), new Float32Array(ringSize)];
}

export interface ProbeTimers {
  setTimeout(handler: () => void, ms: number): number;
  clearTimeout(id: number): void;
}

export interface InputProbe {
  /** Stops reading and takes the probe's nodes out of the graph. */
  stop(): void;
}

type ProbeContext = Pick<BaseAudioContext, 'currentTime' | 'sampleRate' | 'createChannelSplitter' | 'createAnalyser'>;

/**
 * Reads `input` (up to eight channels) from now on. Once 100 ms have been rendered, `report` gets a
 * report whenever the context has rendered at least a 25th of a second since the last one (the same
 * record each time, filled anew: it holds until the next report); a failed read goes to `failed`
 * and ends the probe.
 */
export function startInputProbe(
  context: ProbeContext,
  input: AudioNode,
  channels: number,
  timers: ProbeTimers,
  report: (report: InputReport) => void,
  failed: (error: unknown) => void,
): InputProbe {
  const rate = context.sampleRate;
  const { stride, ringSize } = probeShape(rate);
  const span = ringSize * stride;
  const count = Math.min(maxProbeChannels, Math.max(1, channels));
  const splitter = context.createChannelSplitter(count);
  const analysers = Array.from({ length: count }, (_, channel) => {
    const analyser = context.createAnalyser();
    analyser.fftSize = 2 ** Math.ceil(Math.log2(Math.max(32, span)));
    splitter.connect(analyser, channel, 0);
    return analyser;
  });
  // The engine renders an analyser connected to nothing on its own; nothing reaches the output.
  input.connect(splitter);
  // Every read goes into these same arrays and record: a report is valid until the next report.
  // New arrays 25 times a second are garbage this engine lets pile up for minutes while the page
  // also draws every frame (several MiB a minute of resident memory, measured).
  const windows = analysers.map((analyser) => new Float32Array(analyser.fftSize));
  const buffers = newReportBuffers(rate);
  const filled: InputReport = { rms: 0, endTime: 0, blockTime: 0, rate: 0, samples: buffers[0] };
  const reportFrames = rate / reportsPerSecond;
  const frameNow = () => Math.round(context.currentTime * rate);
  const startFrame = frameNow();
  let lastReportFrame = -Infinity;
  let timer = 0;
  let stopped = false;

  function read() {
    if (stopped) return;
    try {
      const frame = frameNow();
      if (frame - startFrame >= span && frame - lastReportFrame >= reportFrames) {
        for (let channel = 0; channel < count; channel++) analysers[channel]!.getFloatTimeDomainData(windows[channel]!);
        lastReportFrame = frame;
        report(windowReport(windows, rate, frame / rate, buffers, filled));
        if (stopped) return;
      }
      const due = Math.max(startFrame + span, lastReportFrame + reportFrames);
      timer = timers.setTimeout(read, Math.max(minimumWaitMs, Math.ceil(((due - frameNow()) / rate) * 1000)));
    } catch (error) {
      stop();
      failed(error);
    }
  }

  function stop() {
    if (stopped) return;
    stopped = true;
    timers.clearTimeout(timer);
    try {
      input.disconnect(splitter);
    } catch {
      // Already taken out with the rest of the input's graph.
    }
    splitter.disconnect();
  }

  timer = timers.setTimeout(read, Math.ceil((span / rate) * 1000));
  return { stop };
}

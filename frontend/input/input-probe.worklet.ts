// The input probe: runs on the audio rendering thread, decimates the input to about 4 kHz into
// 100 ms rings and posts the loudest channel's ring 25 times a second. It imports nothing, keeps
// its buffers from construction on and allocates only the report's sample array.

/** One report of the probe; keys are the names on the wire. */
export interface InputReport {
  /** Root mean square of `samples`. */
  rms: number;
  /** Context time (seconds) of the end of the render block that triggered the report. */
  endTime: number;
  /** Length of that render block, seconds. */
  blockTime: number;
  /** Rate of `samples`: context rate / stride. */
  rate: number;
  /** The last 100 ms of the loudest channel, decimated, oldest first; its buffer is transferred. */
  samples: Float32Array;
}

export const probeName = 'input-probe';

const maxChannels = 8;
const targetRate = 4000;
const ringSeconds = 0.1;
const reportsPerSecond = 25;

/** The probe's arithmetic, apart from the worklet globals so that tests can feed it blocks. */
export class ProbeCore {
  readonly stride: number;
  readonly rate: number;
  readonly ringSize: number;
  private readonly rings: Float32Array[];
  private readonly sums = new Float64Array(maxChannels);
  private activeChannels = 1;
  private summed = 0;
  private writeIndex = 0;
  private primed = false;
  private lastReportFrame = 0;

  constructor(private readonly contextRate: number) {
    this.stride = Math.max(1, Math.round(contextRate / targetRate));
    this.rate = contextRate / this.stride;
    this.ringSize = Math.round(this.rate * ringSeconds);
    this.rings = Array.from({ length: maxChannels }, () => new Float32Array(this.ringSize));
  }

  /** Takes one render call's input (channels of equal length) starting at `frame`; a report when one is due. */
  process(channels: readonly Float32Array[], frame: number): InputReport | null {
    const frames = channels[0]?.length ?? 0;
    if (frames === 0) return null;
    const present = Math.min(maxChannels, channels.length);
    this.activeChannels = Math.max(this.activeChannels, present);
    for (let i = 0; i < frames; i++) {
      for (let c = 0; c < present; c++) this.sums[c]! += channels[c]![i]!;
      if (++this.summed < this.stride) continue;
      for (let c = 0; c < this.activeChannels; c++) {
        this.rings[c]![this.writeIndex] = c < present ? this.sums[c]! / this.stride : 0;
        this.sums[c] = 0;
      }
      this.summed = 0;
      this.writeIndex = (this.writeIndex + 1) % this.ringSize;
      if (this.writeIndex === 0) this.primed = true;
    }
    const endFrame = frame + frames;
    if (!this.primed || endFrame - this.lastReportFrame < this.contextRate / reportsPerSecond) return null;
    this.lastReportFrame = endFrame;
    return this.report(endFrame, frames);
  }

  private report(endFrame: number, frames: number): InputReport {
    let loudest = 0;
    let loudestPower = -1;
    for (let c = 0; c < this.activeChannels; c++) {
      const ring = this.rings[c]!;
      let power = 0;
      for (let i = 0; i < ring.length; i++) power += ring[i]! * ring[i]!;
      if (power > loudestPower) {
        loudest = c;
        loudestPower = power;
      }
    }
    const ring = this.rings[loudest]!;
    const samples = new Float32Array(this.ringSize);
    samples.set(ring.subarray(this.writeIndex));
    samples.set(ring.subarray(0, this.writeIndex), this.ringSize - this.writeIndex);
    return {
      rms: Math.sqrt(loudestPower / this.ringSize),
      endTime: endFrame / this.contextRate,
      blockTime: frames / this.contextRate,
      rate: this.rate,
      samples,
    };
  }
}

// The worklet scope's globals; absent when a test imports this file.
declare const sampleRate: number;
declare const currentFrame: number;
declare const registerProcessor: ((name: string, processor: unknown) => void) | undefined;
declare const AudioWorkletProcessor: { new (): { readonly port: MessagePort } };

if (typeof registerProcessor === 'function') {
  registerProcessor(
    probeName,
    class extends AudioWorkletProcessor {
      private readonly core = new ProbeCore(sampleRate);

      process(inputs: Float32Array[][]): boolean {
        const report = this.core.process(inputs[0] ?? [], currentFrame);
        if (report) this.port.postMessage(report, [report.samples.buffer]);
        // Kept alive even without input, and the output stays silent.
        return true;
      }
    },
  );
}

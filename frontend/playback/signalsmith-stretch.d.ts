// The parts of the time-stretch package's node that the tempo route relies on.
declare module 'signalsmith-stretch' {
  export interface SignalsmithStretchSchedule {
    active?: boolean;
    semitones?: number;
    /** Output (context) time from which the parameters apply; now when absent. */
    output?: number;
  }
  export interface SignalsmithStretchNode extends AudioWorkletNode {
    configure(options: { blockMs: number; intervalMs: number; splitComputation: boolean }): Promise<unknown>;
    /** Input plus output latency in seconds. */
    latency(): Promise<number>;
    schedule(parameters: SignalsmithStretchSchedule): Promise<unknown>;
  }
  const SignalsmithStretch: (context: BaseAudioContext, options?: AudioWorkletNodeOptions) => Promise<SignalsmithStretchNode>;
  export default SignalsmithStretch;
}

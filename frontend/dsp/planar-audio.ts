// Decoded audio held in plain sample arrays, read as an AudioBuffer is: the analyses and the
// separation read only its planes, length and rate. The engine's own buffers are zeroed on the
// page's thread when they are made, over half a second for a 5-minute song on a loaded machine;
// these planes lie in whatever memory the caller filled, such as memory mapped off the page's thread.

/** An AudioBuffer over `planes`, all of one length, at `sampleRate`. */
export class PlanarAudio implements AudioBuffer {
  readonly length: number;

  constructor(
    private readonly planes: readonly Float32Array<ArrayBuffer>[],
    readonly sampleRate: number,
  ) {
    this.length = planes[0]?.length ?? 0;
  }

  get numberOfChannels(): number {
    return this.planes.length;
  }

  get duration(): number {
    return this.length / this.sampleRate;
  }

  getChannelData(channel: number): Float32Array<ArrayBuffer> {
    const plane = this.planes[channel];
    if (plane === undefined) throw new RangeError(`No channel ${channel}`);
    return plane;
  }

  copyFromChannel(destination: Float32Array<ArrayBuffer>, channel: number, bufferOffset = 0): void {
    const plane = this.getChannelData(channel);
    destination.set(plane.subarray(bufferOffset, bufferOffset + destination.length));
  }

  copyToChannel(source: Float32Array<ArrayBuffer>, channel: number, bufferOffset = 0): void {
    const plane = this.getChannelData(channel);
    plane.set(source.subarray(0, Math.max(0, plane.length - bufferOffset)), bufferOffset);
  }
}

// Test doubles for the Web Audio pieces the playback modules use: buffers, and a decoding
// context that understands plain and extensible WAV files, so readers can be tested in Node.

export class FakeAudioBuffer {
  readonly channels: Float32Array[];
  constructor(
    readonly numberOfChannels: number,
    readonly length: number,
    readonly sampleRate: number,
  ) {
    this.channels = Array.from({ length: numberOfChannels }, () => new Float32Array(length));
  }
  get duration(): number {
    return this.length / this.sampleRate;
  }
  getChannelData(channel: number): Float32Array {
    const data = this.channels[channel];
    if (!data) throw new RangeError(`No channel ${channel}`);
    return data;
  }
  copyToChannel(source: Float32Array, channel: number, offset = 0): void {
    this.getChannelData(channel).set(source, offset);
  }
  copyFromChannel(target: Float32Array, channel: number, offset = 0): void {
    target.set(this.getChannelData(channel).subarray(offset, offset + target.length));
  }
  static of(channels: Float32Array[], rate: number): AudioBuffer {
    const buffer = new FakeAudioBuffer(channels.length, channels[0]?.length ?? 0, rate);
    channels.forEach((c, i) => buffer.copyToChannel(c, i));
    return buffer as unknown as AudioBuffer;
  }
}

/** Decodes a WAV image (PCM 8/16/24/32, float 32, extensible) and resamples linearly to `rate`. */
export function decodeWavForTest(bytes: ArrayBuffer, rate: number): AudioBuffer {
  const view = new DataView(bytes);
  const id = (at: number) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
  if (bytes.byteLength < 12 || id(0) !== 'RIFF' || id(8) !== 'WAVE') throw new DOMException('Not audio', 'EncodingError');
  let offset = 12;
  let fmt: { tag: number; channels: number; rate: number; bits: number } | undefined;
  let data: [number, number] | undefined;
  while (offset + 8 <= bytes.byteLength && !data) {
    const length = view.getUint32(offset + 4, true);
    const body = offset + 8;
    if (id(offset) === 'fmt ') {
      let tag = view.getUint16(body, true);
      if (tag === 0xfffe) tag = view.getUint16(body + 24, true);
      fmt = { tag, channels: view.getUint16(body + 2, true), rate: view.getUint32(body + 4, true), bits: view.getUint16(body + 14, true) };
    } else if (id(offset) === 'data') {
      data = [body, Math.min(length === 0 ? Infinity : length, bytes.byteLength - body)];
    }
    offset = body + length + (length % 2);
  }
  if (!fmt || !data) throw new DOMException('Not audio', 'EncodingError');
  const bytesPer = fmt.bits / 8;
  const frames = Math.floor(data[1] / (bytesPer * fmt.channels));
  const sample = (at: number): number => {
    if (fmt!.tag === 3) return view.getFloat32(at, true);
    switch (fmt!.bits) {
      case 8: return (view.getUint8(at) - 128) / 128;
      case 16: return view.getInt16(at, true) / 32768;
      case 24: return ((view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16))) / 8388608;
      default: return view.getInt32(at, true) / 2147483648;
    }
  };
  const source = Array.from({ length: fmt.channels }, () => new Float32Array(frames));
  for (let k = 0, at = data[0]; k < frames; k++) {
    for (let c = 0; c < fmt.channels; c++, at += bytesPer) source[c]![k] = sample(at);
  }
  const ratio = fmt.rate / rate;
  const channels = ratio === 1 ? source : source.map((s) => resampleLinear(s, ratio, Math.round((frames * rate) / fmt!.rate)));
  return FakeAudioBuffer.of(channels, rate);
}

function resampleLinear(s: Float32Array, ratio: number, length: number): Float32Array {
  const out = new Float32Array(length);
  const last = s.length - 1;
  for (let k = 0; k < length; k++) {
    const p = k * ratio;
    const u = Math.floor(p);
    const a = s[Math.min(u, last)]!;
    out[k] = a + (s[Math.min(u + 1, last)]! - a) * (p - u);
  }
  return out;
}

export interface FakeContextLog {
  /** Every byte image given to decodeAudioData, in order. */
  decoded: ArrayBuffer[];
  /** The (channels, length, rate) of every context created. */
  created: [number, number, number][];
}

export function fakeDecodingContexts(): { factory: (c: number, l: number, r: number) => BaseAudioContext; log: FakeContextLog } {
  const log: FakeContextLog = { decoded: [], created: [] };
  const factory = (channels: number, length: number, rate: number) => {
    log.created.push([channels, length, rate]);
    return {
      sampleRate: rate,
      async decodeAudioData(bytes: ArrayBuffer) {
        log.decoded.push(bytes.slice(0));
        return decodeWavForTest(bytes, rate);
      },
      createBuffer: (c: number, l: number, r: number) => new FakeAudioBuffer(c, l, r) as unknown as AudioBuffer,
    } as unknown as BaseAudioContext;
  };
  return { factory, log };
}

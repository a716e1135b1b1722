// Turns float channels into a RIFF/WAVE byte image: 16-bit PCM for synthesised guide clips,
// 32-bit float for separated stems (which must keep their exact samples, unclipped).

const headerBytes = 44;

/**
 * The WAV image of `channels` (equal-length arrays, interleaved by frame) at `rate`, as IEEE
 * float when `float` is set, else as 16-bit PCM. Throws a RangeError for input that would give
 * a file that says something other than what it holds: no channels, channels of unequal length,
 * a rate that is no positive whole number, or more data than a RIFF size field can count.
 */
export function encodeWav(channels: readonly Float32Array[], rate: number, float: boolean): Uint8Array<ArrayBuffer> {
  const count = channels.length;
  const frames = channels[0]?.length ?? 0;
  if (channels.some((c) => c.length !== frames)) throw new RangeError('WAV channels must all have the same length');
  const bytes = emptyWav(count, frames, rate, float);
  const view = new DataView(bytes.buffer);
  if (float && littleEndianHost) {
    interleaveFloat(new Float32Array(bytes.buffer, headerBytes, frames * count), channels);
    return bytes;
  }
  const sampleBytes = float ? 4 : 2;
  const blockAlign = count * sampleBytes;
  for (let c = 0; c < count; c++) {
    const channel = channels[c]!;
    let offset = headerBytes + c * sampleBytes;
    if (float) {
      for (let k = 0; k < frames; k++, offset += blockAlign) view.setFloat32(offset, channel[k]!, true);
    } else {
      for (let k = 0; k < frames; k++, offset += blockAlign) view.setInt16(offset, pcm16(channel[k]!), true);
    }
  }
  return bytes;
}

/**
 * The image of `count` channels of `frames` silent frames: the header written, the samples zero.
 * Written into `into` when it is a zeroed buffer of exactly the image's size.
 */
function emptyWav(count: number, frames: number, rate: number, float: boolean, into?: ArrayBuffer): Uint8Array<ArrayBuffer> {
  if (count === 0 || count > 0xffff) throw new RangeError(`A WAV file needs 1 to 65535 channels, not ${count}`);
  if (!Number.isInteger(rate) || rate <= 0 || rate > 0xffffffff) throw new RangeError(`Invalid WAV sample rate ${rate}`);
  const sampleBytes = float ? 4 : 2;
  const blockAlign = count * sampleBytes;
  const dataBytes = frames * blockAlign;
  if (headerBytes - 8 + dataBytes > 0xffffffff || rate * blockAlign > 0xffffffff) {
    throw new RangeError('Too much audio for one WAV file');
  }
  const bytes = into?.byteLength === headerBytes + dataBytes ? new Uint8Array(into) : new Uint8Array(headerBytes + dataBytes);
  const view = new DataView(bytes.buffer);
  const ascii = (offset: number, text: string) => {
    for (let i = 0; i < text.length; i++) bytes[offset + i] = text.charCodeAt(i);
  };
  ascii(0, 'RIFF');
  view.setUint32(4, headerBytes - 8 + dataBytes, true);
  ascii(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, float ? 3 : 1, true);
  view.setUint16(22, count, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * blockAlign, true);
  view.setUint16(32, blockAlign, true);
  view.setUint16(34, sampleBytes * 8, true);
  ascii(36, 'data');
  view.setUint32(40, dataBytes, true);
  return bytes;
}

/** The size of `floatWavImage`'s image. */
export function floatWavImageBytes(count: number, frames: number): number {
  return headerBytes + 4 * count * frames;
}

/**
 * The image of a 32-bit float WAV of `count` channels of `frames` frames at `rate`, and a view of
 * its samples interleaved by frame: whatever is written there is the file's audio, byte for byte
 * as `encodeWavFloat32` would write it (`interleaveFloat` writes channels there). Only on
 * little-endian hosts (WAV data is little-endian); elsewhere undefined. Made in `into` when it is
 * a zeroed buffer of `floatWavImageBytes` bytes.
 */
export function floatWavImage(
  count: number,
  frames: number,
  rate: number,
  into?: ArrayBuffer,
): { bytes: Uint8Array<ArrayBuffer>; samples: Float32Array<ArrayBuffer> } | undefined {
  if (!littleEndianHost) return undefined;
  const bytes = emptyWav(count, frames, rate, true, into);
  return { bytes, samples: new Float32Array(bytes.buffer, headerBytes, frames * count) };
}

// WAV data is little-endian; on such a host a float view over the image writes the same bytes as
// a DataView, several times faster (a 5-minute song's stems are over 200 MB). The header's 44 bytes
// keep the view aligned.
const littleEndianHost = new Uint8Array(Float32Array.of(1).buffer)[3] === 0x3f;

/** `channels` (of equal length) interleaved by frame into `out`. */
export function interleaveFloat(out: Float32Array, channels: readonly Float32Array[]): void {
  const count = channels.length;
  if (count === 1) {
    out.set(channels[0]!);
    return;
  }
  for (let c = 0; c < count; c++) {
    const channel = channels[c]!;
    for (let k = 0, at = c; k < channel.length; k++, at += count) out[at] = channel[k]!;
  }
}

/**
 * `samples`, the left channel's frames followed by the right's, interleaved in place; `left` is a
 * copy of its first half. Frame i's right sample is read before anything is written over it, and
 * every write lands on the left half, already copied, or on right samples already read. Frames
 * `from` up to `to` only, when given: ranges done in ascending order give the whole.
 */
export function interleaveHalves(samples: Float32Array, left: Float32Array, from = 0, to = left.length): void {
  const frames = left.length;
  for (let i = from; i < to; i++) {
    const right = samples[frames + i]!;
    samples[2 * i] = left[i]!;
    samples[2 * i + 1] = right;
  }
}

/** Clamped, scaled by 32767 and truncated toward zero: symmetric, so -1 gives -32767; NaN gives 0. */
function pcm16(sample: number): number {
  if (Number.isNaN(sample)) return 0;
  return Math.trunc(Math.max(-1, Math.min(1, sample)) * 32767);
}

/** The 16-bit little-endian data bytes of mono samples, as `encodeWavPcm16` writes them. */
export function pcm16Bytes(samples: Float32Array): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  for (let k = 0; k < samples.length; k++) view.setInt16(2 * k, pcm16(samples[k]!), true);
  return bytes;
}

/** Where the samples start in a WAV image this module writes. */
export const wavHeaderBytes = headerBytes;

export function encodeWavPcm16(channels: readonly Float32Array[], rate = 16000): Uint8Array<ArrayBuffer> {
  return encodeWav(channels, rate, false);
}

export function encodeWavFloat32(channels: readonly Float32Array[], rate: number): Uint8Array<ArrayBuffer> {
  return encodeWav(channels, rate, true);
}

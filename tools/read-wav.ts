// Reads a WAV file's samples for the developer tools: 16-, 24- or 32-bit PCM and 32-bit float,
// mono or multichannel, as one float array per channel.

export interface WavAudio {
  sampleRate: number;
  channels: Float32Array[];
}

const pcm = 1;
const float = 3;
const extensible = 0xfffe;

/** Decodes a RIFF/WAVE file; throws an error naming what is wrong with it. */
export function readWav(bytes: Uint8Array): WavAudio {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  if (bytes.length < 12 || text(0) !== 'RIFF' || text(8) !== 'WAVE') throw new Error('not a RIFF/WAVE file');
  let format: { tag: number; channels: number; sampleRate: number; bits: number } | undefined;
  let at = 12;
  while (at + 8 <= bytes.length) {
    const id = text(at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === 'fmt ') {
      if (size < 16) throw new Error('fmt chunk too short');
      let tag = view.getUint16(body, true);
      if (tag === extensible && size >= 26) tag = view.getUint16(body + 24, true);
      format = { tag, channels: view.getUint16(body + 2, true), sampleRate: view.getUint32(body + 4, true), bits: view.getUint16(body + 14, true) };
    } else if (id === 'data') {
      if (format === undefined) throw new Error('data chunk before fmt chunk');
      return decode(view, body, Math.min(size, bytes.length - body), format);
    }
    at = body + size + (size % 2);
  }
  throw new Error('no data chunk');
}

function decode(view: DataView, offset: number, size: number, format: { tag: number; channels: number; sampleRate: number; bits: number }): WavAudio {
  const { tag, channels: count, sampleRate, bits } = format;
  const read = sampleReader(view, tag, bits);
  if (count < 1) throw new Error('no channels');
  const width = bits / 8;
  const frames = Math.floor(size / (width * count));
  const channels = Array.from({ length: count }, () => new Float32Array(frames));
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < count; c++) channels[c][i] = read(offset + (i * count + c) * width);
  }
  return { sampleRate, channels };
}

function sampleReader(view: DataView, tag: number, bits: number): (at: number) => number {
  if (tag === float && bits === 32) return (at) => view.getFloat32(at, true);
  if (tag === pcm && bits === 16) return (at) => view.getInt16(at, true) / 32768;
  if (tag === pcm && bits === 24) return (at) => ((view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16)) / 8388608);
  if (tag === pcm && bits === 32) return (at) => view.getInt32(at, true) / 2147483648;
  throw new Error(`unsupported WAV encoding (format ${tag}, ${bits} bits)`);
}

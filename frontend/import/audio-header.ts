// What an audio file's own header says about its channels and length, read before the file is
// handed to the engine's decoder: the engine's decoder ends the whole page process on some
// three-channel files, and a long file is cheaper to refuse before it is decoded.

/** What the header told; a field is absent when the format does not say or the file is unknown. */
export interface AudioHeader {
  channels?: number;
  /** Seconds, from the header's own sample count and rate. */
  duration?: number;
}

/** WAV (RIFF/WAVE), FLAC (also behind an ID3v2 tag) and Ogg (Vorbis, Opus, FLAC). Never throws. */
export function readAudioHeader(bytes: Uint8Array): AudioHeader {
  if (isWav(bytes)) return readWav(bytes);
  const flac = skipId3(bytes);
  if (text(bytes, flac, 4) === 'fLaC') return readStreamInfo(bytes, flac + 4);
  if (text(bytes, 0, 4) === 'OggS') return readOgg(bytes);
  return {};
}

/** Whether the bytes begin as a RIFF/WAVE file. */
export function isWav(bytes: Uint8Array): boolean {
  return text(bytes, 0, 4) === 'RIFF' && text(bytes, 8, 4) === 'WAVE';
}

function text(bytes: Uint8Array, at: number, length: number): string {
  if (at < 0 || at + length > bytes.length) return '';
  return String.fromCharCode(...bytes.subarray(at, at + length));
}

function u16le(bytes: Uint8Array, at: number): number {
  return bytes[at]! | (bytes[at + 1]! << 8);
}

function u32le(bytes: Uint8Array, at: number): number {
  return (bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16) | (bytes[at + 3]! << 24)) >>> 0;
}

function u24be(bytes: Uint8Array, at: number): number {
  return (bytes[at]! << 16) | (bytes[at + 1]! << 8) | bytes[at + 2]!;
}

/** A WAV's fmt fields and where its data lies, as far as its chunks tell. */
export interface WavLayout {
  channels?: number;
  rate: number;
  /** The fmt chunk's format tag (1 for integer PCM) and bits per sample; 0 when absent. */
  format: number;
  bits: number;
  frameBytes: number;
  /** Byte offset of the data chunk's body. */
  dataOffset?: number;
  /** The data's length in bytes, within the file; absent when the writer left it open. */
  dataBytes?: number;
}

/** Walks the chunks of a RIFF/WAVE file: "fmt " gives the format, "data" where the samples are. */
export function readWavLayout(bytes: Uint8Array): WavLayout {
  const layout: WavLayout = { rate: 0, format: 0, bits: 0, frameBytes: 0 };
  for (let at = 12; at + 8 <= bytes.length; ) {
    const id = text(bytes, at, 4);
    const size = u32le(bytes, at + 4);
    if (id === 'fmt ' && at + 8 + 16 <= bytes.length) {
      layout.format = u16le(bytes, at + 8);
      layout.channels = u16le(bytes, at + 10);
      layout.rate = u32le(bytes, at + 12);
      layout.frameBytes = u16le(bytes, at + 20);
      layout.bits = u16le(bytes, at + 22);
    } else if (id === 'data') {
      layout.dataOffset = at + 8;
      // Streamed writers leave the size at 0 or 0xFFFFFFFF; the length is then unknown, unless
      // nothing follows the header.
      const rest = bytes.length - at - 8;
      if ((size !== 0 && size !== 0xffffffff) || rest <= 0) layout.dataBytes = Math.max(0, Math.min(size, rest));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return layout;
}

function readWav(bytes: Uint8Array): AudioHeader {
  const { channels, rate, frameBytes, dataBytes } = readWavLayout(bytes);
  const header: AudioHeader = {};
  if (channels !== undefined) header.channels = channels;
  if (dataBytes !== undefined && rate > 0 && frameBytes > 0) header.duration = Math.floor(dataBytes / frameBytes) / rate;
  return header;
}

/** FLAC STREAMINFO at `at` (its block header first): 20-bit rate, 3-bit channels - 1, 36-bit total. */
function readStreamInfo(bytes: Uint8Array, at: number): AudioHeader {
  if (at + 4 + 18 > bytes.length || (bytes[at]! & 0x7f) !== 0) return {};
  const info = at + 4;
  const rate = (u24be(bytes, info + 10) >>> 4) & 0xfffff;
  const channels = ((bytes[info + 12]! >> 1) & 0x07) + 1;
  const total = (bytes[info + 13]! & 0x0f) * 2 ** 32 + ((u24be(bytes, info + 14) << 8) >>> 0) + bytes[info + 17]!;
  const header: AudioHeader = { channels };
  if (rate > 0 && total > 0) header.duration = total / rate;
  return header;
}

function skipId3(bytes: Uint8Array): number {
  if (text(bytes, 0, 3) !== 'ID3' || bytes.length < 10) return 0;
  const size = ((bytes[6]! & 0x7f) << 21) | ((bytes[7]! & 0x7f) << 14) | ((bytes[8]! & 0x7f) << 7) | (bytes[9]! & 0x7f);
  const footer = bytes[5]! & 0x10 ? 10 : 0;
  return 10 + size + footer;
}

/** The first packet of the first Ogg page names the codec and its channel count. */
function readOgg(bytes: Uint8Array): AudioHeader {
  if (bytes.length < 27) return {};
  const packet = 27 + bytes[26]!;
  if (text(bytes, packet, 7) === '\x01vorbis' && packet + 12 <= bytes.length) return { channels: bytes[packet + 11]! };
  if (text(bytes, packet, 8) === 'OpusHead' && packet + 10 <= bytes.length) return { channels: bytes[packet + 9]! };
  // Ogg FLAC: "\x7FFLAC", version, header count, then "fLaC" and the STREAMINFO block.
  if (text(bytes, packet, 5) === '\x7fFLAC' && text(bytes, packet + 9, 4) === 'fLaC') return readStreamInfo(bytes, packet + 13);
  return {};
}

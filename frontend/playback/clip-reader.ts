// Reads any time range of an audio file as a decoded buffer at the player's rate. WAV files of a
// plain layout are read by slicing only the bytes of the range, so memory follows the range and
// not the song; every other file is decoded whole once and ranges are copied out of it.

import { releaseArrays } from '../dsp/release-memory';
import { roundHalfUp } from '../dsp/round-half-up';
import { readAudioHeader } from '../import/audio-header';

export interface ClipReader {
  /** The clip from `startSeconds` to `endSeconds`, at least one frame long. */
  read(startSeconds: number, endSeconds: number): Promise<AudioBuffer>;
}

/** What the reader needs of an (offline) audio context: decoding and resampling, and new buffers. */
export type DecodingContext = Pick<BaseAudioContext, 'decodeAudioData' | 'createBuffer'>;
export type DecodingContextFactory = (channels: number, length: number, sampleRate: number) => DecodingContext;

export interface WavChunks {
  /** The fmt chunk's body exactly as found in the file. */
  format: Uint8Array<ArrayBuffer>;
  /** Byte offset of the data chunk's body. */
  dataOffset: number;
  /** Length of the data chunk's body as declared. */
  dataLength: number;
}

export interface WavFormat {
  channels: number;
  rate: number;
  /** Block align: bytes per frame. */
  stride: number;
}

const maxChunkHeaders = 128;
const minFormatBytes = 16;
const maxFormatBytes = 256;
const extensibleTag = 0xfffe;
const pcmTag = 1;
const floatTag = 3;

const defaultContextFactory: DecodingContextFactory = (channels, length, sampleRate) =>
  new OfflineAudioContext(channels, length, sampleRate);

function sameId(bytes: Uint8Array, offset: number, id: string): boolean {
  for (let i = 0; i < 4; i++) if (bytes[offset + i] !== id.charCodeAt(i)) return false;
  return true;
}

async function bytesOf(blob: Blob, start: number, end: number): Promise<Uint8Array<ArrayBuffer>> {
  return new Uint8Array(await blob.slice(start, end).arrayBuffer());
}

/** The fmt body and data chunk of a WAV file whose layout can be read by range, or nothing. */
export async function findWavChunks(blob: Blob): Promise<WavChunks | undefined> {
  const size = blob.size;
  if (size < 12) return undefined;
  const head = await bytesOf(blob, 0, 12);
  if (!sameId(head, 0, 'RIFF') || !sameId(head, 8, 'WAVE')) return undefined;
  let format: Uint8Array<ArrayBuffer> | undefined;
  let offset = 12;
  for (let count = 0; count < maxChunkHeaders && offset + 8 <= size; count++) {
    const header = await bytesOf(blob, offset, offset + 8);
    const length = new DataView(header.buffer).getUint32(4, true);
    const body = offset + 8;
    // A body running past the end (a stream written before its length was known) cannot be sliced by range.
    if (body + length > size) return undefined;
    if (sameId(header, 0, 'fmt ') && length >= minFormatBytes && length <= maxFormatBytes) {
      format = await bytesOf(blob, body, body + length);
    } else if (sameId(header, 0, 'data') && format) {
      return { format, dataOffset: body, dataLength: length };
    }
    offset = body + length + (length % 2);
  }
  return undefined;
}

/** The layout of a fmt body if it is one the range reader accepts (PCM 8-32 bit, float 32, mono or stereo). */
export function parseWavFormat(format: Uint8Array): WavFormat | undefined {
  if (format.length < minFormatBytes) return undefined;
  const view = new DataView(format.buffer, format.byteOffset, format.byteLength);
  const tag = view.getUint16(0, true);
  const channels = view.getUint16(2, true);
  const rate = view.getUint32(4, true);
  const stride = view.getUint16(12, true);
  const bits = view.getUint16(14, true);
  const effectiveTag = tag === extensibleTag && format.length >= 40 ? view.getUint32(24, true) : tag;
  const sampleOk =
    (effectiveTag === pcmTag && [8, 16, 24, 32].includes(bits)) || (effectiveTag === floatTag && bits === 32);
  if (!sampleOk) return undefined;
  if (channels !== 1 && channels !== 2) return undefined;
  if (rate < 8000 || rate > 192000) return undefined;
  if (stride !== (channels * bits) / 8) return undefined;
  return { channels, rate, stride };
}

/** A minimal WAV file around `slice`: the original fmt body, then the data, each padded to even length. */
export async function wrapWavRange(format: Uint8Array, slice: Blob): Promise<ArrayBuffer> {
  const f = format.length;
  const p = f % 2;
  const d = slice.size;
  const q = d % 2;
  const h = 28 + f + p;
  const header = new Uint8Array(h);
  const view = new DataView(header.buffer);
  const ascii = (at: number, id: string) => {
    for (let i = 0; i < 4; i++) header[at + i] = id.charCodeAt(i);
  };
  ascii(0, 'RIFF');
  view.setUint32(4, h - 8 + d + q, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, f, true);
  header.set(format, 20);
  ascii(h - 8, 'data');
  view.setUint32(h - 4, d, true);
  const parts: BlobPart[] = [header, slice];
  if (q) parts.push(new Uint8Array(1));
  return new Blob(parts).arrayBuffer();
}

/** `bytes` decoded, then given back: the engine's decoder keeps them attached, every block read anew. */
async function decodeOnce(context: DecodingContext, bytes: ArrayBuffer): Promise<AudioBuffer> {
  try {
    return await context.decodeAudioData(bytes);
  } finally {
    releaseArrays(bytes);
  }
}

/** Callers pass 0 <= t0 <= t1; anything else is clamped so a bad range reads little instead of wrapping around. */
function clampRange(t0: number, t1: number): [number, number] {
  const start = Number.isFinite(t0) ? Math.max(0, t0) : 0;
  const end = Number.isFinite(t1) || t1 === Infinity ? Math.max(start, t1) : start;
  return [start, end];
}

function rangeReader(
  blob: Blob,
  chunks: WavChunks,
  layout: WavFormat,
  targetRate: number,
  createContext: DecodingContextFactory,
): ClipReader {
  const usable = chunks.dataLength - (chunks.dataLength % layout.stride);
  const context = createContext(layout.channels, 1, targetRate);
  return {
    async read(startSeconds, endSeconds) {
      const [t0, t1] = clampRange(startSeconds, endSeconds);
      const b0 = Math.min(usable, roundHalfUp(t0 * layout.rate) * layout.stride);
      const b1 = Math.min(usable, roundHalfUp(t1 * layout.rate) * layout.stride);
      if (b1 <= b0) return context.createBuffer(layout.channels, 1, targetRate);
      const slice = blob.slice(chunks.dataOffset + b0, chunks.dataOffset + b1);
      return decodeOnce(context, await wrapWavRange(chunks.format, slice));
    },
  };
}

function wholeFileReader(decoded: AudioBuffer, context: DecodingContext): ClipReader {
  const frames = decoded.length;
  const rate = decoded.sampleRate;
  return {
    async read(startSeconds, endSeconds) {
      const [t0, t1] = clampRange(startSeconds, endSeconds);
      const i0 = Math.min(frames, roundHalfUp(t0 * rate));
      const i1 = Math.min(frames, roundHalfUp(t1 * rate));
      const out = context.createBuffer(decoded.numberOfChannels, Math.max(1, i1 - i0), rate);
      if (i1 > i0) {
        for (let c = 0; c < decoded.numberOfChannels; c++) {
          out.copyToChannel(decoded.getChannelData(c).subarray(i0, i1), c);
        }
      }
      return out;
    },
  };
}

/**
 * A reader for `blob` answering at `targetRate`. Rejects only when a file that has to be decoded
 * whole cannot be decoded.
 */
export async function openClipReader(
  blob: Blob,
  targetRate: number,
  createContext: DecodingContextFactory = defaultContextFactory,
): Promise<ClipReader> {
  const chunks = await findWavChunks(blob);
  const layout = chunks ? parseWavFormat(chunks.format) : undefined;
  // A data length of 0 is what streaming recorders leave when they never patch the header; the
  // samples are there, so decoding whole beats reading endless silence.
  if (chunks && layout && chunks.dataLength > 0) {
    return rangeReader(blob, chunks, layout, targetRate, createContext);
  }
  const bytes = await blob.arrayBuffer();
  const refusal = engineRefusal(new Uint8Array(bytes));
  if (refusal) {
    releaseArrays(bytes);
    throw new DOMException(refusal, 'EncodingError');
  }
  const context = createContext(1, 1, targetRate);
  const decoded = await decodeOnce(context, bytes);
  return wholeFileReader(decoded, context);
}

/** Why the engine's decoder must not be handed `bytes`, or nothing when it may. */
function engineRefusal(bytes: Uint8Array): string | undefined {
  // WebKitGTK bug: decodeAudioData never settles on an empty buffer.
  if (bytes.length === 0) return 'An empty file cannot be decoded';
  // WebKitGTK bug: decoding a three-channel file (WAV, FLAC, Ogg) kills the web process; four and
  // six channels are fine. Such a file is refused like any other undecodable file.
  if (readAudioHeader(bytes).channels === 3) return 'Three-channel files cannot be decoded';
  return undefined;
}

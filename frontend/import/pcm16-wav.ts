// 16-bit PCM WAV read straight into float samples. At the file's own rate the engine's decoder
// only scales each sample by 1/32768, exactly, and that decode of a 5-minute song costs a third
// of a second before a separation can begin; this loop costs a tenth of that.
import { isWav, readWavLayout } from './audio-header';

/** Where the samples of a plain 16-bit PCM WAV lie. */
export interface Pcm16Layout {
  channels: number;
  frames: number;
  dataOffset: number;
}

const pcmFormat = 1;

/** The layout of `bytes` when they are a 16-bit PCM WAV of one or two channels at `rate`, else nothing. */
export function pcm16Layout(bytes: Uint8Array, rate: number): Pcm16Layout | undefined {
  if (!isWav(bytes)) return undefined;
  const { format, bits, channels, rate: fileRate, frameBytes, dataOffset, dataBytes } = readWavLayout(bytes);
  if (format !== pcmFormat || bits !== 16 || fileRate !== rate || (channels !== 1 && channels !== 2)) return undefined;
  if (frameBytes !== 2 * channels || dataOffset === undefined || dataBytes === undefined) return undefined;
  const frames = Math.floor(dataBytes / frameBytes);
  return frames > 0 ? { channels, frames, dataOffset } : undefined;
}

/**
 * The samples of `layout` in `bytes`, one plane a channel, written into `planes`: all of them, or
 * the frames from `from` up to `to`.
 */
export function readPcm16(
  bytes: Uint8Array,
  layout: Pcm16Layout,
  planes: readonly Float32Array[],
  from = 0,
  to = layout.frames,
): void {
  const { channels, frames, dataOffset } = layout;
  const view = new DataView(bytes.buffer, bytes.byteOffset + dataOffset, frames * 2 * channels);
  for (let c = 0; c < channels; c++) {
    const plane = planes[c]!;
    for (let i = from, at = 2 * (c + from * channels); i < to; i++, at += 2 * channels) plane[i] = view.getInt16(at, true) / 32768;
  }
}

// 32-bit float WAV files for comparing the page's planes with the command-line separator's.
import { readFileSync, writeFileSync } from 'node:fs';

/** Writes `channels` (equal lengths) interleaved as a 32-bit float WAV. */
export function writeFloatWav(path: string, rate: number, channels: Float32Array[]): void {
  const frames = channels[0].length;
  const dataBytes = frames * channels.length * 4;
  const file = Buffer.alloc(44 + dataBytes);
  file.write('RIFF', 0, 'ascii');
  file.writeUInt32LE(36 + dataBytes, 4);
  file.write('WAVE', 8, 'ascii');
  file.write('fmt ', 12, 'ascii');
  file.writeUInt32LE(16, 16);
  file.writeUInt16LE(3, 20); // IEEE float
  file.writeUInt16LE(channels.length, 22);
  file.writeUInt32LE(rate, 24);
  file.writeUInt32LE(rate * channels.length * 4, 28);
  file.writeUInt16LE(channels.length * 4, 32);
  file.writeUInt16LE(32, 34);
  file.write('data', 36, 'ascii');
  file.writeUInt32LE(dataBytes, 40);
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels.length; c++) file.writeFloatLE(channels[c][i], 44 + 4 * (i * channels.length + c));
  }
  writeFileSync(path, file);
}

/** The channels of a 32-bit float WAV, de-interleaved. */
export function readFloatWav(path: string): Float32Array[] {
  const file = readFileSync(path);
  let channels = 0;
  for (let at = 12; at + 8 <= file.length; ) {
    const id = file.toString('ascii', at, at + 4);
    const size = file.readUInt32LE(at + 4);
    if (id === 'fmt ') channels = file.readUInt16LE(at + 10);
    if (id === 'data') {
      const samples = new Float32Array(file.buffer.slice(file.byteOffset + at + 8, file.byteOffset + at + 8 + size));
      const frames = samples.length / channels;
      return Array.from({ length: channels }, (_, c) => {
        const plane = new Float32Array(frames);
        for (let i = 0; i < frames; i++) plane[i] = samples[i * channels + c];
        return plane;
      });
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}

/** How many samples differ bit for bit (NaN payloads included), or -1 for other lengths. */
export function differingSamples(a: Float32Array, b: Float32Array): number {
  if (a.length !== b.length) return -1;
  const x = new Uint32Array(a.buffer, a.byteOffset, a.length);
  const y = new Uint32Array(b.buffer, b.byteOffset, b.length);
  let count = 0;
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) count++;
  return count;
}

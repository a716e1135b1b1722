// The rendered songs of the shared fixtures as the channels of a decode at a given rate.
import { readFileSync } from 'node:fs';
import { decodeWavForTest } from './fake-audio';
import { fixtureSong } from './fixtures-folder';

/** Copies of the channels of `file` of fixture song `song`, resampled to `rate`. */
export function fixtureSongChannels(song: string, file: string, rate: number): Float32Array[] {
  const bytes = readFileSync(fixtureSong(song, file));
  const buffer = decodeWavForTest(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength), rate);
  return Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice());
}

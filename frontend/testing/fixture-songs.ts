// The rendered songs of shared/fixtures (beside the repository, found from here upwards) as the
// channels of a decode at a given rate.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { decodeWavForTest } from './fake-audio';

/** Copies of the channels of `file` of fixture song `song`, resampled to `rate`. */
export function fixtureSongChannels(song: string, file: string, rate: number): Float32Array[] {
  let folder = import.meta.dirname;
  while (!existsSync(join(folder, 'shared', 'fixtures')) && dirname(folder) !== folder) folder = dirname(folder);
  const bytes = readFileSync(join(folder, 'shared', 'fixtures', 'songs', song, file));
  const buffer = decodeWavForTest(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength), rate);
  return Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice());
}

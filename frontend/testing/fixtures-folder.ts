// The shared rendered songs with ground truth (see shared/fixtures/README.md), for unit tests,
// end-to-end tests, tools and benchmarks alike: the folder VELKOR_FIXTURES_DIR names, or else
// shared/fixtures beside the checkout, found from here upwards.
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';

function findFixtures(): string {
  const named = process.env.VELKOR_FIXTURES_DIR;
  if (named) return resolve(named);
  for (let folder = import.meta.dirname; ; folder = dirname(folder)) {
    const candidate = join(folder, 'shared', 'fixtures');
    if (existsSync(candidate)) return candidate;
    if (dirname(folder) === folder) throw new Error('no shared/fixtures above the repository; set VELKOR_FIXTURES_DIR');
  }
}

export const fixturesFolder = findFixtures();

/** The folder of fixture song `id`, or one of its files: mix.wav, bass.wav, kick.wav or truth.json. */
export function fixtureSong(id: string, file = ''): string {
  return join(fixturesFolder, 'songs', id, file);
}

/** The folder of every fixture song. */
export const fixtureSongsFolder = join(fixturesFolder, 'songs');

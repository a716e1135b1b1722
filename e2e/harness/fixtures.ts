// The shared song fixtures (see shared/fixtures/README.md), found beside the checkout or above it.
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { repositoryRoot } from './app';

function findFixtures(): string {
  for (let folder = repositoryRoot; ; folder = dirname(folder)) {
    const candidate = join(folder, 'shared', 'fixtures');
    if (existsSync(candidate)) return candidate;
    if (dirname(folder) === folder) throw new Error('no shared/fixtures above the repository');
  }
}

export const fixturesFolder = findFixtures();

/** A file of one fixture song: mix.wav, bass.wav, kick.wav or truth.json. */
export function fixtureSong(id: string, file: string): string {
  return join(fixturesFolder, 'songs', id, file);
}

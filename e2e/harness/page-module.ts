// Bundles one page module into a script that the tests run in the app's page through WebDriver, so
// the real client code drives the real host even where the page's entry does not expose it.
import { resolve } from 'node:path';
import { build } from 'vite';
import { repositoryRoot } from './app';

/** The module at `entry` (relative to the repository) as a script that sets `globalThis[name]`. */
export async function bundlePageModule(entry: string, name: string): Promise<string> {
  const output = await build({
    configFile: false,
    logLevel: 'silent',
    root: repositoryRoot,
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(repositoryRoot, entry), formats: ['iife'], name },
    },
  });
  const results = Array.isArray(output) ? output : [output];
  for (const result of results) {
    if (!('output' in result)) continue;
    const chunk = result.output.find((item) => item.type === 'chunk');
    if (chunk && chunk.type === 'chunk') return `${chunk.code}\nglobalThis.${name} = ${name};`;
  }
  throw new Error(`could not bundle ${entry}`);
}

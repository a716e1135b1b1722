// Bundles page modules with Vite for the tests that run the page's own code in the real engine
// (the page's policy admits no inline or eval'd scripts, but WebDriver's scripts and blob modules run).
import { resolve } from 'node:path';
import { build, type Rolldown } from 'vite';
import { repositoryRoot } from './app';

/** The chunks of the module at `entry` (relative to the repository, or absolute) in `format`. */
export async function bundleChunks(entry: string, format: 'es' | 'iife', name = '__velkorBundle'): Promise<Rolldown.OutputChunk[]> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    root: repositoryRoot,
    build: {
      write: false,
      minify: false,
      target: 'es2022',
      lib: { entry: resolve(repositoryRoot, entry), formats: [format], name, fileName: 'page-bundle' },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rolldown.RolldownOutput[];
  const chunks = outputs.flatMap((output) => output.output.filter((item) => item.type === 'chunk'));
  if (chunks.length === 0) throw new Error(`bundling ${entry} gave no script`);
  return chunks;
}

/** The module at `entry` as a classic script that defines `globalThis[name]` with its exports. */
export async function bundlePageModule(entry: string, name: string): Promise<string> {
  const [chunk] = await bundleChunks(entry, 'iife', name);
  return `${chunk!.code}\nglobalThis.${name} = ${name};`;
}

/** The module at `entry` as one ES module, for `importIntoPage`. */
export async function bundleForPage(entry: string): Promise<string> {
  const [chunk] = await bundleChunks(entry, 'es');
  return chunk!.code;
}

/** Page script: imports `code` as a module and keeps its exports as window.__pageModules. */
export const importIntoPage = `
  const url = URL.createObjectURL(new Blob([arguments[0]], { type: 'text/javascript' }));
  try {
    window.__pageModules = await import(url);
  } finally {
    URL.revokeObjectURL(url);
  }
  return Object.keys(window.__pageModules).length;`;

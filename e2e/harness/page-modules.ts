// Bundles page modules into one ES module that a test loads into the running page from a blob URL
// (the page's policy admits blob scripts), so a test drives the page's own code, not a copy of it.
import { build, type Rolldown } from 'vite';

export async function bundleForPage(entry: string): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      target: 'es2022',
      lib: { entry, formats: ['es'], fileName: 'page-bundle' },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rolldown.RolldownOutput[];
  const chunk = outputs[0]?.output.find((item) => item.type === 'chunk');
  if (!chunk || chunk.type !== 'chunk') throw new Error(`bundling ${entry} gave no module`);
  return chunk.code;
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

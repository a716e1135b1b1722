// Runs one TypeScript file of the repository in Node, page modules and all, through Vite's module
// runner (the same transform the page build and Vitest use), so tools need no build step of their own.
// Usage: node tools/run-ts.mjs FILE.ts [ARGS...]; the file sees its own arguments in process.argv.slice(2).
import path from 'node:path';
import { runnerImport } from 'vite';

const [file, ...args] = process.argv.slice(2);
if (!file) {
  console.error('usage: node tools/run-ts.mjs FILE.ts [ARGS...]');
  process.exit(2);
}
process.argv = [process.argv[0], path.resolve(file), ...args];
await runnerImport(path.resolve(file), { configFile: false, logLevel: 'error' });

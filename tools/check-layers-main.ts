// Reads every module of frontend/ (tests included, build tooling aside) and fails when one of its
// relative imports breaks the layering of tools/layers.ts.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';
import { layerViolation } from './layers';

const frontend = resolve(process.argv[2] ?? 'frontend');
// build/ is the page build's own tooling, run by Vite in Node; it is no part of the page.
const skipped = new Set(['build', 'node_modules']);

function modules(folder: string): string[] {
  const found: string[] = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) {
      if (!skipped.has(name)) found.push(...modules(path));
    } else if (name.endsWith('.ts')) {
      found.push(path);
    }
  }
  return found;
}

function resolveImport(from: string, spec: string): string | undefined {
  // A Vite query (the worklet's `?worker&url`) names the same file.
  const base = resolve(dirname(from), spec.replace(/\?.*$/, ''));
  return ['', '.ts', '.d.ts', '/index.ts'].map((ending) => base + ending).find((path) => existsSync(path) && statSync(path).isFile());
}

// Worker entries are reached through `new URL(…, import.meta.url)`, which no import statement shows.
const workerUrl = /new URL\(\s*['"](\.{1,2}\/[^'"]+)['"]\s*,\s*import\.meta\.url\s*\)/g;

const problems: string[] = [];
for (const path of modules(frontend)) {
  const source = readFileSync(path, 'utf8');
  const specs = ts.preProcessFile(source, true, true).importedFiles.map((file) => file.fileName);
  for (const match of source.matchAll(workerUrl)) specs.push(match[1]!);
  for (const spec of specs) {
    if (!spec.startsWith('.')) continue;
    const target = resolveImport(path, spec);
    if (target === undefined) {
      problems.push(`${relative(frontend, path)} imports ${spec}, which is no file`);
      continue;
    }
    const problem = layerViolation(relative(frontend, path), relative(frontend, target));
    if (problem) problems.push(problem);
  }
}
for (const problem of problems) console.error(problem);
if (problems.length > 0) process.exit(1);

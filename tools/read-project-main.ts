// Reads one `.velkor` file with the page's own reader and prints the result as one JSON object.
// Run by tools/read-project through tools/run-ts.mjs.

import { createHash } from 'node:crypto';
import { openAsBlob } from 'node:fs';
import { readProject } from '../frontend/project/read-project';

async function sha256(blob: Blob): Promise<string> {
  const hash = createHash('sha256');
  const reader = blob.stream().getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    hash.update(value);
  }
  return hash.digest('hex');
}

async function main(path: string): Promise<number> {
  // A lazily read, file-backed blob: the payloads are hashed without holding them in memory.
  const file = await openAsBlob(path);
  try {
    const { files, ...document } = await readProject(file);
    const described: Record<string, { name: string; type: string; size: number; sha256: string }> = {};
    for (const [id, track] of Object.entries(files)) {
      described[id] = { name: track.name, type: track.type, size: track.size, sha256: await sha256(track) };
    }
    console.log(JSON.stringify({ ok: true, document, files: described }, null, 2));
    return 0;
  } catch (error) {
    console.log(JSON.stringify({ ok: false, error: error instanceof Error ? error.message : String(error) }, null, 2));
    return 1;
  }
}

process.exitCode = await main(process.argv[2]!);

import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { validDocument, validFiles } from '../frontend/testing/project-test-data';
import { writeProject } from '../frontend/project/write-project';

const folder = mkdtempSync(join(tmpdir(), 'read-project-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

function run(path: string) {
  const result = spawnSync('tools/read-project', [path], { encoding: 'utf8' });
  return { status: result.status, json: JSON.parse(result.stdout) };
}

it('prints the document and a digest of every track file', { timeout: 60_000 }, async () => {
  const files = validFiles();
  const bytes = new Uint8Array(await writeProject(validDocument(), files).arrayBuffer());
  const path = join(folder, 'take.velkor');
  writeFileSync(path, bytes);

  const { status, json } = run(path);
  expect(status).toBe(0);
  expect(json.ok).toBe(true);
  expect(json.document).toEqual(validDocument());
  const mix = new Uint8Array(await files.mix!.arrayBuffer());
  expect(json.files.mix).toEqual({
    name: 'song.wav',
    type: 'audio/wav',
    size: 50,
    sha256: createHash('sha256').update(mix).digest('hex'),
  });
  expect(Object.keys(json.files)).toEqual(['mix', 'bass']);

  const broken = join(folder, 'broken.velkor');
  writeFileSync(broken, bytes.subarray(0, bytes.length - 1));
  expect(run(broken)).toEqual({ status: 1, json: { ok: false, error: 'Could not read the VEL-KOR project.' } });
});

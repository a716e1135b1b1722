import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { midiFile, note, program, tempo } from '../frontend/testing/midi-test-files';

const folder = mkdtempSync(join(tmpdir(), 'midi-bassline-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

function run(name: string, bytes: Uint8Array) {
  const path = join(folder, name);
  writeFileSync(path, bytes);
  const result = spawnSync('tools/midi-bassline', [path], { encoding: 'utf8' });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

it('prints the bass line as JSON, or the refusal', { timeout: 60_000 }, () => {
  const song = midiFile([
    [tempo(0, 100), program(0, 0), ...note(0, 960, 60)],
    [program(0, 33, 1), ...note(0, 480, 28, 1), ...note(480, 480, 21, 1)],
  ]);
  const printed = run('song.mid', song);
  expect(printed.status).toBe(0);
  expect(JSON.parse(printed.stdout)).toEqual({
    notes: [
      { midi: 28, start: 0, end: 0.6 },
      { midi: 33, start: 0.6, end: 1.2 },
    ],
    bpm: 100,
  });

  const refused = run('drums.mid', midiFile([[...note(0, 480, 36, 9)]]));
  expect(refused).toEqual({
    status: 1,
    stdout: '',
    stderr: 'midi-bassline: Export a single bass track to MIDI or assign it a bass instrument.\n',
  });
});

// Makes a project of a given size with the page's writer, or opens one with the page's reader and
// reports how long opening and reading every track takes, and the peak memory of the process.
// Usage: project-open.ts make FILE MEGABYTES | open FILE

import { openAsBlob, writeFileSync } from 'node:fs';
import { readProject } from '../../frontend/project/read-project';
import { writeProject } from '../../frontend/project/write-project';
import { validDocument } from '../../frontend/testing/project-test-data';

const [mode, path, megabytes] = process.argv.slice(2);

if (mode === 'make') {
  const total = Number(megabytes) * 1_000_000;
  const track = (bytes: number, seed: number) => {
    const data = new Uint8Array(bytes);
    for (let i = 0; i < bytes; i += 4096) data[i] = (i / 4096 + seed) & 0xff;
    return data;
  };
  const mixBytes = Math.round(total * 0.6);
  const files = {
    mix: new File([track(mixBytes, 1)], 'song.wav', { type: 'audio/wav' }),
    bass: new File([track(total - mixBytes, 2)], 'bass.wav', { type: 'audio/wav' }),
  };
  const blob = writeProject(validDocument(), files);
  writeFileSync(path!, new Uint8Array(await blob.arrayBuffer()));
} else {
  const started = performance.now();
  const project = await readProject(await openAsBlob(path!));
  const opened = performance.now();
  let bytes = 0;
  for (const file of Object.values(project.files)) bytes += (await file.arrayBuffer()).byteLength;
  const read = performance.now();
  console.log(`open_seconds: ${((opened - started) / 1000).toFixed(3)}`);
  console.log(`open_and_read_tracks_seconds: ${((read - started) / 1000).toFixed(3)}`);
  console.log(`open_track_bytes: ${bytes}`);
  console.log(`node_peak_rss_mb: ${(process.resourceUsage().maxRSS / 1024).toFixed(1)}`);
}

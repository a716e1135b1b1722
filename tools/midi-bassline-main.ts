// Imports one MIDI file with the page's own importer and prints the bass line as JSON.
// Run by tools/midi-bassline through tools/run-ts.mjs.
import { openAsBlob } from 'node:fs';
import { importMidiBassline } from '../frontend/import/midi-bassline';

// Microseconds: finer than any sample, without the float noise of tick sums.
const round = (seconds: number) => Math.round(seconds * 1e6) / 1e6;

async function main(path: string): Promise<number> {
  const file = await openAsBlob(path);
  try {
    const line = await importMidiBassline(file);
    const notes = line.notes.map(({ midi, start, end }) => ({ midi, start: round(start), end: round(end) }));
    console.log(JSON.stringify({ notes, bpm: line.bpm ?? null }));
    return 0;
  } catch (error) {
    console.error(`midi-bassline: ${(error as Error).message}`);
    return 1;
  }
}

process.exitCode = await main(process.argv[2]!);

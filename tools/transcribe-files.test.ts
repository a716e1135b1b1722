import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { fixtureSongsFolder } from '../frontend/testing/fixtures-folder';
import { matchNotes } from '../frontend/testing/note-score';
import { inspectSong, readAnalysisWav, transcribeBass } from './transcribe-files';

const songs = fixtureSongsFolder;
const work = mkdtempSync(join(tmpdir(), 'velkor-fixtures-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

interface Truth {
  tempo_bpm: number;
  notes: { midi: number; start: number }[];
  kicks: number[];
}

function load(id: string, part: string) {
  const out = join(work, `${id}-${part}.wav`);
  execFileSync('sox', [join(songs, id, `${part}.wav`), '-r', '8000', out]);
  return readAnalysisWav(out);
}

const truthOf = (id: string): Truth => JSON.parse(readFileSync(join(songs, id, 'truth.json'), 'utf8'));

/** Onset offsets of the estimates that match a true note. */
const matchedOffsets = (estimates: { midi: number; start: number }[], truth: { midi: number; start: number }[]) =>
  matchNotes(estimates, truth).map((m) => estimates[m.estimate]!.start - truth[m.truth]!.start);

describe('transcription of the song fixtures', () => {
  // Floors a little under the measured figures: a regression guard, not a quality target.
  it('finds most notes of the synth-bass line on time', () => {
    const truth = truthOf('modern_motion');
    const result = transcribeBass(load('modern_motion', 'bass'));
    const offsets = matchedOffsets(result.notes, truth.notes);
    expect(offsets.length / truth.notes.length).toBeGreaterThanOrEqual(0.7);
    expect(offsets.length / result.notes.length).toBeGreaterThanOrEqual(0.7);
    const sorted = offsets.slice().sort((a, b) => a - b);
    expect(Math.abs(sorted[sorted.length >> 1])).toBeLessThanOrEqual(0.01);
    expect(result.bpm).toBe(120);
  });

  it('keeps the picked rock line with and without its kick stem', () => {
    const truth = truthOf('run_for_your_life');
    const bass = load('run_for_your_life', 'bass');
    const kick = load('run_for_your_life', 'kick');
    const plain = transcribeBass({ ...bass, channels: bass.channels.map((c) => c.slice()) });
    const withKick = transcribeBass(bass, kick);
    expect(matchedOffsets(plain.notes, truth.notes).length).toBeGreaterThanOrEqual(45);
    expect(matchedOffsets(withKick.notes, truth.notes).length).toBeGreaterThanOrEqual(45);
    expect(withKick.analysis.kickRef).toBeDefined();
  });

  it.each(['modern_motion', 'run_for_your_life', 'slow_and_easy'])('finds every kick of the %s kick stem', (id) => {
    const truth = truthOf(id);
    const hits = inspectSong(load(id, 'kick')).kick?.hits ?? [];
    expect(hits).toHaveLength(truth.kicks.length);
    hits.forEach((hit, i) => expect(Math.abs(hit.start - truth.kicks[i])).toBeLessThanOrEqual(0.05));
  });

  it('refuses a file that is not at the analysis rate', () => {
    expect(() => readAnalysisWav(join(songs, 'modern_motion', 'bass.wav'))).toThrow('expected 8000 Hz, got 22050 Hz');
  });
});

// tools/evaluate: runs the transcription over the song fixtures (converted to 8,000 Hz with sox)
// and prints note precision, recall and F1 (onset within 50 ms, same MIDI note), the tempo, and
// kick-hit precision and recall against each song's ground truth.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fixtureSongsFolder } from '../frontend/testing/fixtures-folder';
import { f1, precision, recall, scoreKicks, scoreNotes, type Score } from '../frontend/testing/note-score';
import { inspectSong, readAnalysisWav, toolRate, transcribeBass } from './transcribe-files';

interface Truth {
  tempo_bpm: number;
  notes: { midi: number; start: number; end: number }[];
  kicks: number[];
}

function format(score: Score, withF1 = true): string {
  const parts = [`P ${precision(score).toFixed(3)}`, `R ${recall(score).toFixed(3)}`];
  if (withF1) parts.push(`F1 ${f1(score).toFixed(3)}`);
  return `${parts.join(' ')} (${score.matched}/${score.estimated} est, ${score.truth} true)`;
}

const add = (a: Score, b: Score): Score => ({ matched: a.matched + b.matched, estimated: a.estimated + b.estimated, truth: a.truth + b.truth });
const zero: Score = { matched: 0, estimated: 0, truth: 0 };

function convert(input: string, output: string): void {
  execFileSync('sox', [input, '-r', String(toolRate), output]);
}

function main(): void {
  const songs = fixtureSongsFolder;
  const work = mkdtempSync(join(tmpdir(), 'velkor-evaluate-'));
  const totals = { bass: zero, bassKick: zero, mixKicks: zero, stemKicks: zero };
  const tempos: string[] = [];
  try {
    for (const id of readdirSync(songs).sort()) {
      const dir = join(songs, id);
      const truth = JSON.parse(readFileSync(join(dir, 'truth.json'), 'utf8')) as Truth;
      for (const part of ['bass', 'kick', 'mix']) convert(join(dir, `${part}.wav`), join(work, `${id}-${part}.wav`));
      const bass = readAnalysisWav(join(work, `${id}-bass.wav`));
      const kick = readAnalysisWav(join(work, `${id}-kick.wav`));
      const mix = readAnalysisWav(join(work, `${id}-mix.wav`));

      const plain = transcribeBass({ ...bass, channels: bass.channels.map((c) => c.slice()) });
      const withKick = transcribeBass({ ...bass, channels: bass.channels.map((c) => c.slice()) }, kick);
      const mixInfo = inspectSong(mix);
      const stemInfo = inspectSong(kick);

      const scores = {
        bass: scoreNotes(plain.notes, truth.notes),
        bassKick: scoreNotes(withKick.notes, truth.notes),
        mixKicks: scoreKicks(mixInfo.kick?.hits.map((h) => h.start) ?? [], truth.kicks),
        stemKicks: scoreKicks(stemInfo.kick?.hits.map((h) => h.start) ?? [], truth.kicks),
      };
      totals.bass = add(totals.bass, scores.bass);
      totals.bassKick = add(totals.bassKick, scores.bassKick);
      totals.mixKicks = add(totals.mixKicks, scores.mixKicks);
      totals.stemKicks = add(totals.stemKicks, scores.stemKicks);
      const show = (bpm: number | undefined) => (bpm === undefined ? 'none' : String(bpm));
      tempos.push(`${id}: true ${truth.tempo_bpm}, bass ${show(plain.bpm)}, mix ${show(mixInfo.bpm)}, kick stem ${show(stemInfo.bpm)}`);

      console.log(`== ${id}`);
      console.log(`notes (bass):             ${format(scores.bass)}`);
      console.log(`notes (bass + kick stem): ${format(scores.bassKick)}`);
      console.log(`kick hits (mix):          ${format(scores.mixKicks, false)}`);
      console.log(`kick hits (kick stem):    ${format(scores.stemKicks, false)}`);
      console.log(`bass-track kicks:         ${plain.kicks.length}`);
      console.log(`tempo: true ${truth.tempo_bpm}, bass ${show(plain.bpm)}, mix ${show(mixInfo.bpm)}, kick stem ${show(stemInfo.bpm)}`);
    }
    console.log('== all songs');
    console.log(`notes (bass):             ${format(totals.bass)}`);
    console.log(`notes (bass + kick stem): ${format(totals.bassKick)}`);
    console.log(`kick hits (mix):          ${format(totals.mixKicks, false)}`);
    console.log(`kick hits (kick stem):    ${format(totals.stemKicks, false)}`);
    for (const line of tempos) console.log(`tempo ${line}`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

main();

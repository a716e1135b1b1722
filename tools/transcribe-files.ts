// The worker's jobs run on WAV files, for the developer tools: the same request handling as the
// page's transcription worker, so the tools see exactly what the page would.
import { readFileSync } from 'node:fs';
import type { AnalysisSource } from '../frontend/model/analysis-records';
import { handleTranscribeRequest } from '../frontend/analysis/transcribe-job';
import type { BassJobResult, InspectResult, TranscribeJob } from '../frontend/analysis/transcribe-messages';
import { readWav, type WavAudio } from './read-wav';

/** The rate the page decodes every file at for analysis. */
export const toolRate = 8000;

export function readAnalysisWav(path: string): WavAudio {
  let audio: WavAudio;
  try {
    audio = readWav(readFileSync(path));
  } catch (error) {
    throw new Error(`${path}: ${(error as Error).message}`);
  }
  if (audio.sampleRate !== toolRate) throw new Error(`${path}: expected ${toolRate} Hz, got ${audio.sampleRate} Hz (convert it first, e.g. sox IN.wav -r 8000 OUT.wav)`);
  if (audio.channels.length > 2) throw new Error(`${path}: expected a mono or stereo file, got ${audio.channels.length} channels`);
  return audio;
}

function run(job: TranscribeJob): unknown {
  const { reply } = handleTranscribeRequest({ id: 1, job });
  if (!('result' in reply)) throw new Error('the analysis failed');
  return reply.result;
}

export function transcribeBass(bass: WavAudio, kick?: WavAudio, source: AnalysisSource = 'stem'): BassJobResult {
  return run({ channels: bass.channels, sampleRate: bass.sampleRate, source, kickChannels: kick?.channels }) as BassJobResult;
}

/** Peak bins as the page asks for them: 400 per second, at least 1,024. */
export function inspectSong(song: WavAudio): InspectResult {
  const duration = song.channels[0].length / song.sampleRate;
  const peakBins = Math.max(1024, Math.ceil(duration * 400));
  return run({ channels: song.channels, sampleRate: song.sampleRate, inspectKick: true, peakBins }) as InspectResult;
}

const round = (x: number) => Math.round(x * 1e4) / 1e4;

/** The bass job's result as the tools print it. */
export function bassSummary(result: BassJobResult) {
  return {
    notes: result.notes.map(({ midi, start, end }) => ({ midi, start: round(start), end: round(end) })),
    bpm: result.bpm ?? null,
    kicks: result.kicks.map((hit) => round(hit.start)),
  };
}

/** The inspect job's result as the tools print it (the kick template and peaks left out). */
export function inspectSummary(result: InspectResult) {
  const kick = result.kick;
  return {
    bpm: result.bpm ?? null,
    kicks: kick?.hits.map((hit) => round(hit.start)) ?? [],
    levelDb: kick ? round(kick.levelDb) : null,
    calibration: kick ? round(kick.calibration) : null,
    kickMidi: kick?.kickMidi ?? null,
    patternHits: kick?.pattern?.hits.length ?? 0,
    peakBins: result.bassPeaks.length,
  };
}

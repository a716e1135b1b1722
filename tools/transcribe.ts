// tools/transcribe BASS.wav [KICK.wav] [--source stem|dsp|ai]: the bass job on WAV files at 8,000 Hz,
// printed as JSON {notes, bpm, kicks}. tools/transcribe --inspect SONG.wav: the inspect job.
import type { AnalysisSource } from '../frontend/model/analysis-records';
import { bassSummary, inspectSong, inspectSummary, readAnalysisWav, transcribeBass } from './transcribe-files';

const usage = 'usage: tools/transcribe BASS.wav [KICK.wav] [--source stem|dsp|ai]\n       tools/transcribe --inspect SONG.wav';

function main(args: string[]): number {
  const files: string[] = [];
  let inspect = false;
  let source: AnalysisSource = 'stem';
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (arg === '--inspect') inspect = true;
    else if (arg === '--source' && ['stem', 'dsp', 'ai'].includes(args[i + 1])) source = args[++i] as AnalysisSource;
    else if (arg.startsWith('-')) {
      console.error(usage);
      return 2;
    } else files.push(arg);
  }
  if (files.length < 1 || files.length > (inspect ? 1 : 2)) {
    console.error(usage);
    return 2;
  }
  try {
    if (inspect) {
      console.log(JSON.stringify(inspectSummary(inspectSong(readAnalysisWav(files[0])))));
    } else {
      const kick = files[1] !== undefined ? readAnalysisWav(files[1]) : undefined;
      console.log(JSON.stringify(bassSummary(transcribeBass(readAnalysisWav(files[0]), kick, source))));
    }
    return 0;
  } catch (error) {
    console.error(`transcribe: ${(error as Error).message}`);
    return 1;
  }
}

process.exitCode = main(process.argv.slice(2));

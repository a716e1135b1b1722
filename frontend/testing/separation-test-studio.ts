// The real studio with a full song loaded and fakes for everything "Separate bass" reaches outside
// the page: the song decoder, the native engine (planes written where the flow asks, as the native
// client writes them), the decodes begun ahead, the transcription worker and the timers. It records
// what each of them was given and the progress the page showed meanwhile.
import { vi, type Mock } from 'vitest';
import type { BassTrackResult, DecodeAhead, TrackResult } from '../analysis/transcription-client';
import type { Note } from '../model/bass-model';
import type { AnalysisSource } from '../model/analysis-records';
import type { SeparationOptions } from '../separation/native-separation';
import { FakeAudioBuffer } from './fake-audio';
import { planeFrames, planesAsAsked, separationRate } from './separation-planes';
import { ManualTimers } from './manual-timers';
import { bassResult, startTestStudio, trackResult, type TestStudio } from './studio-test-services';

export const separatedNotes: Note[] = [{ midi: 33, start: 0.5, end: 1 }];

export interface SeparationTestOptions {
  /** The full song's length. */
  mixSeconds?: number;
  /** The analysed lengths of the stems, by file name (two seconds when not named). */
  stemSeconds?: Record<string, number>;
  /** What the transcription of the bass stem finds. */
  bass?: { notes?: Note[]; duration?: number; source?: AnalysisSource };
}

export interface SeparationTestStudio extends TestStudio {
  mix: File;
  timers: ManualTimers;
  /** The confirmation box: it agrees unless told otherwise. */
  confirm: Mock<(question?: string) => boolean>;
  /** Progress states seen: [bar value, percent text, stage text]. */
  shown: Array<[number, string, string]>;
  /** The stems, in the order they went to the transcription worker (the bass's kick beside it). */
  stems: File[];
  /** The sources the bass stems were transcribed as. */
  sources: AnalysisSource[];
  /** The songs the flow had decoded. */
  decoded: AudioBuffer[];
  /** Runs inside the engine's `separate`, before it resolves. */
  duringSeparation: (options: SeparationOptions) => void | Promise<void>;
  /** Thrown by the engine after `duringSeparation`. */
  separationFailure?: unknown;
  /** Runs as the bass stem's transcription is asked for. */
  duringTranscription?: () => void;
  /** Thrown by the stems' track analyses. */
  analysisFailure?: unknown;
  /** Records the progress the page shows now. */
  record(): void;
  $(id: string): HTMLElement;
}

const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The studio started, with `Song.mp3` loaded as its full song. */
export async function startSeparationStudio(options: SeparationTestOptions = {}): Promise<SeparationTestStudio> {
  const mix = new File([new Uint8Array(64)], 'Song.mp3', { type: 'audio/mpeg' });
  const mixSeconds = options.mixSeconds ?? 2;
  const bass = { notes: separatedNotes, duration: 2, source: 'dsp' as AnalysisSource, ...options.bass };
  const timers = new ManualTimers();
  const $ = (id: string) => document.getElementById(id)!;
  const h = {
    mix,
    timers,
    shown: [],
    stems: [],
    sources: [],
    decoded: [],
    duringSeparation: () => {},
    record() {
      const progress = $('separation-progress') as HTMLProgressElement;
      h.shown.push([progress.value, $('separation-percent').textContent ?? '', $('separation-stage').textContent ?? '']);
    },
    $,
  } as unknown as SeparationTestStudio;

  const analyseBassTrack = vi.fn(async (file: File, source?: AnalysisSource, kickFile?: File): Promise<BassTrackResult> => {
    h.record();
    h.stems.push(file, kickFile as File);
    h.sources.push(source as AnalysisSource);
    h.duringTranscription?.();
    const result = bassResult(bass.duration, bass.notes);
    return { ...result, analysis: { ...result.analysis, source: bass.source } };
  });
  const analyseTrack = vi.fn(async (file: File): Promise<TrackResult> => {
    if (file === mix) return { ...trackResult(mix.name, mixSeconds), file };
    h.stems.push(file);
    // The analyses run beside the transcription and end after it.
    await turn();
    h.record();
    if (h.analysisFailure !== undefined) throw h.analysisFailure;
    return { ...trackResult(file.name, options.stemSeconds?.[file.name] ?? 2), file };
  });

  const test = startTestStudio({
    transcription: { analyseBassTrack, analyseTrack },
    clearTimer: timers.clearTimer,
    flows: {
      decode: async (_file, rate) => {
        h.record();
        if (rate !== separationRate) throw new Error(`decoded at ${rate} Hz`);
        const song = new FakeAudioBuffer(2, planeFrames, rate) as unknown as AudioBuffer;
        h.decoded.push(song);
        return song;
      },
      createEngine: () => ({
        async separate(_buffer, options) {
          for (const p of [0, 5, 50.5, 92, 100]) {
            options.onProgress?.({ stage: 'dsp', percent: p });
            h.record();
          }
          await h.duringSeparation(options);
          options.signal?.throwIfAborted();
          if (h.separationFailure !== undefined) throw h.separationFailure;
          return planesAsAsked(options, []);
        },
      }),
      decodeAhead: (): DecodeAhead => {
        // A decode takes a few of the page's turns; the stems' own tests look at how it is used.
        return { ended: turn().then(turn).then(turn), adopt: () => {}, release: () => {} };
      },
      setTimer: timers.setTimer,
    },
  });
  Object.assign(h, test, { confirm: vi.mocked(test.services.win.confirm) });
  await test.studio.importFile(mix, 'mix-file');
  if (test.studio.session.mix?.file !== mix) throw new Error('the full song did not load');
  return h;
}

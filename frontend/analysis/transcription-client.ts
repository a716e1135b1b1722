// The page's side of transcription: decodes files for analysis, sends numbered jobs to the
// transcription worker and turns its answers into the bass-track and track analyses the studio
// installs. Every failure is an Error whose message is already in the page's current language.
import { requestReply, type WorkerPort } from '../bridge/worker-request';
import type { AnalysisSource } from '../model/analysis-records';
import {
  analysisRate,
  bufferChannelsInSlices,
  decodeForAnalysis,
  decoderKeepsBytes,
  undecodableAudioText,
  type AnalysisAudio,
} from '../import/decode-for-analysis';
import { inSlices } from '../dsp/page-slices';
import { releaseAudioBuffer } from '../dsp/release-memory';
import { pickText, type TextPair } from '../text/text';
import type { KickInfo } from '../model/kick-records';
import type {
  BassJob,
  BassJobResult,
  InspectJob,
  InspectResult,
  TranscribeJob,
  TranscribeReply,
  TranscribeRequest,
  TranscribeResult,
} from './transcribe-messages';

export const notBassWavText: TextPair = [
  'Wybierz plik WAV lub MIDI z izolowaną ścieżką basu.',
  'Choose a WAV or MIDI file with an isolated bass track.',
];
export const analysisFailedText: TextPair = ['Analiza ścieżki nie powiodła się.', 'Audio processing failed.'];

export type TranscribePort = WorkerPort<TranscribeRequest>;

/** A bass job's result and the decoded bass track's length. */
export interface BassTrackResult extends BassJobResult {
  duration: number;
}

/** The analysis part of a loaded song, backing or kick stem; the controller adds the playback clip. */
export interface TrackResult {
  file: File;
  duration: number;
  peaks: Float32Array;
  /** The same bins as `peaks`, never above them. */
  bassPeaks: Float32Array;
  kick: KickInfo | null;
  bpm?: number;
}

export interface TranscriptionClient {
  /** The worker's result for the job (possibly null); the job's sample buffers move to the worker. */
  runTranscribeJob(job: TranscribeJob): Promise<TranscribeResult>;
  /** An isolated bass WAV, with the kick stem of the same song when there is one. */
  analyseBassTrack(file: File, source?: AnalysisSource, kickFile?: File): Promise<BassTrackResult>;
  /** A full song, backing track or kick stem. */
  analyseTrack(file: File): Promise<TrackResult>;
  /** Begins decoding `bytes`, the whole of a file the page is about to make of them. */
  decodeAhead(bytes: Uint8Array<ArrayBuffer>): DecodeAhead;
}

/** A decode begun before its file exists. */
export interface DecodeAhead {
  /** Settles once the decode has ended, decoded or not. */
  readonly ended: Promise<void>;
  /** Names the file made of the bytes: the analyses of it begun from now until `release` take this decode instead of their own. */
  adopt(file: Blob): void;
  /**
   * No further analysis of the file will be begun on this decode: it is given back as soon as the
   * analyses that took it have their copies, at once when none is under way. Idempotent.
   */
  release(): void;
}

/** A decode shared by the analyses of one file under way at once. */
interface SharedDecode {
  buffer?: Promise<AudioBuffer>;
  start(): Promise<AudioBuffer>;
  users: number;
}

/** One analysis's use of a shared decode; `end` gives it back and is idempotent. */
interface DecodeUse {
  buffer(): Promise<AudioBuffer>;
  end(): void;
}

function failure(pair: TextPair): Error {
  return new Error(pickText(pair));
}

/** 400 bins a second, at least 1,024: the waveform's resolution. */
export function peakBinCount(duration: number): number {
  return Math.max(1024, Math.ceil(duration * 400));
}

/** Raises `peaks` to the largest absolute sample of `channel` from `from` to `to` in every bin. */
function raisePeaks(peaks: Float32Array, channel: Float32Array, from: number, to: number): void {
  const n = channel.length;
  const bins = peaks.length;
  for (let i = from; i < to; i++) {
    const b = Math.floor((i / n) * bins);
    const level = Math.abs(channel[i]!);
    if (level > peaks[b]!) peaks[b] = level;
  }
}

/** The largest absolute sample of every bin, over all channels; 0 for an empty bin. */
export function waveformPeaks(channels: readonly Float32Array[], bins: number): Float32Array {
  const peaks = new Float32Array(bins);
  for (const channel of channels) raisePeaks(peaks, channel, 0, channel.length);
  return peaks;
}

/** `waveformPeaks` in slices, the page answering between them: a 12-minute stereo track is 11.5 million samples. */
export async function waveformPeaksInSlices(channels: readonly Float32Array[], bins: number): Promise<Float32Array> {
  const peaks = new Float32Array(bins);
  for (const channel of channels) await inSlices(channel.length, 1 << 16, (from, to) => raisePeaks(peaks, channel, from, to));
  return peaks;
}

/**
 * The client of the page's one transcription worker. `startWorker` runs once; when it throws, or
 * the worker later reports an error or an unreadable reply, the client stays failed for good and
 * every analysis fails at once, so a dead worker never leaves a load waiting.
 */
export function createTranscriptionClient(startWorker: () => TranscribePort, audio: AnalysisAudio): TranscriptionClient {
  let lastId = 0;
  let failed = false;
  let worker: TranscribePort | undefined;
  try {
    worker = startWorker();
    const fail = () => {
      failed = true;
    };
    worker.addEventListener('error', fail);
    worker.addEventListener('messageerror', fail);
  } catch {
    failed = true;
  }

  function runTranscribeJob(job: TranscribeJob): Promise<TranscribeResult> {
    const id = ++lastId;
    const port = worker;
    if (failed || port === undefined) return Promise.reject(failure(analysisFailedText));
    const transfer = [...job.channels, ...('kickChannels' in job ? (job.kickChannels ?? []) : [])].map(
      (channel) => channel.buffer as ArrayBuffer,
    );
    return requestReply<TranscribeRequest, TranscribeReply>(port, { id, job }, transfer).then((reply) => {
      if (reply === undefined || !('result' in reply)) throw failure(analysisFailedText);
      return reply.result;
    });
  }

  // The analyses of one file under way at once share its decode (a separation's kick stem: its
  // own analysis and the bass's transcription beside it); every job still gets copies of its own.
  // The client counts the uses itself: each analysis takes one when it is called and gives it
  // back once its job holds its copies, and a decode begun ahead holds one of its own until it is
  // released. The decoded buffer is given back when the last use ends. Held weakly: a file
  // dropped with a use still open takes its decode along.
  const decodes = new WeakMap<Blob, SharedDecode>();

  /** One use of the file's decode, begun only once `buffer` is first asked for. */
  function useDecode(file: Blob): DecodeUse {
    let shared = decodes.get(file);
    if (shared === undefined) {
      shared = { users: 0, start: () => decodeForAnalysis(file, analysisRate, audio) };
      decodes.set(file, shared);
    }
    return takeUse(file, shared);
  }

  function takeUse(file: Blob, shared: SharedDecode): DecodeUse {
    shared.users++;
    let ended = false;
    return {
      buffer: () => (shared.buffer ??= shared.start()),
      end() {
        if (ended) return;
        ended = true;
        if (--shared.users > 0) return;
        if (decodes.get(file) === shared) decodes.delete(file);
        shared.buffer?.then(releaseAudioBuffer, () => {});
      },
    };
  }

  async function analyseBassTrack(file: File, source: AnalysisSource = 'stem', kickFile?: File): Promise<BassTrackResult> {
    // Taken as the call begins, so a decode begun ahead and released meanwhile waits for this analysis.
    const uses = [useDecode(file), ...(kickFile === undefined ? [] : [useDecode(kickFile)])];
    let duration: number;
    let job: BassJob;
    try {
      let head: Uint8Array;
      try {
        head = new Uint8Array(await file.slice(0, 12).arrayBuffer());
      } catch {
        throw failure(undecodableAudioText);
      }
      const tag = (at: number) => String.fromCharCode(...head.subarray(at, at + 4));
      if (head.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') throw failure(notBassWavText);
      const [bass, kick] = await Promise.all(uses.map((use) => use.buffer()));
      duration = bass!.duration;
      job = { ...(await bufferChannelsInSlices(bass!)), source };
      if (kick !== undefined) job.kickChannels = (await bufferChannelsInSlices(kick)).channels;
    } finally {
      // The job carries copies; the decoded buffers are done with.
      for (const use of uses) use.end();
    }
    const result = await runTranscribeJob(job);
    if (result === null || !('notes' in result)) throw failure(analysisFailedText);
    return { ...result, duration };
  }

  async function analyseTrack(file: File): Promise<TrackResult> {
    const use = useDecode(file);
    let buffer: AudioBuffer;
    let copies: Awaited<ReturnType<typeof bufferChannelsInSlices>>;
    try {
      buffer = await use.buffer();
      copies = await bufferChannelsInSlices(buffer);
    } finally {
      use.end();
    }
    const duration = buffer.duration;
    const bins = peakBinCount(duration);
    const { channels, sampleRate } = copies;
    const peaks = await waveformPeaksInSlices(channels, bins);
    const job: InspectJob = { channels, sampleRate, inspectKick: true, peakBins: bins };
    const result = await runTranscribeJob(job);
    if (result === null || !('bassPeaks' in result) || result.bassPeaks.length !== bins) throw failure(analysisFailedText);
    const { kick, bassPeaks, bpm } = result as InspectResult;
    for (let b = 0; b < bins; b++) bassPeaks[b] = Math.min(bassPeaks[b]!, peaks[b]!);
    const track: TrackResult = { file, duration, peaks, bassPeaks, kick };
    if (bpm !== undefined) track.bpm = bpm;
    return track;
  }

  // Where the page's decoder only reads what it is handed, a stem's bytes are decoded where they
  // lie: a copy of each would be the stems' size again, 200 MB for a 5-minute song, made while the
  // page still holds the song's planes.
  let keepsBytes: boolean | undefined;
  function decodeAhead(bytes: Uint8Array<ArrayBuffer>): DecodeAhead {
    keepsBytes ??= decoderKeepsBytes(audio);
    const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
    const borrowed = keepsBytes && whole;
    const read = { size: bytes.byteLength, arrayBuffer: () => Promise.resolve(borrowed ? bytes.buffer : bytes.slice().buffer) };
    const decode = decodeForAnalysis(read, analysisRate, audio, borrowed);
    // Until a file adopts it, the decode is held here alone.
    let held: DecodeUse = { buffer: () => decode, end: () => void decode.then(releaseAudioBuffer, () => {}) };
    let adopted = false;
    let released = false;
    const release = () => {
      if (released) return;
      released = true;
      held.end();
    };
    const adopt = (file: Blob) => {
      if (adopted || released) return;
      adopted = true;
      // A file made of other bytes, or one already being decoded, has no use for it.
      if (file.size !== bytes.byteLength || decodes.has(file)) return release();
      const shared: SharedDecode = { users: 0, buffer: decode, start: () => decode };
      decodes.set(file, shared);
      held = takeUse(file, shared);
    };
    const ended = decode.then(
      () => undefined,
      () => undefined,
    );
    return { ended, adopt, release };
  }

  return { runTranscribeJob, analyseBassTrack, analyseTrack, decodeAhead };
}

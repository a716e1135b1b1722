// Runs one transcription job: checks the request, runs the stages of a bass or inspect job in
// order, and turns any failure into a reply of the id alone.
import type { AnalysisSource } from '../model/analysis-records';
import { defaultFilterSettings, selectNotes, suggestCeiling } from '../model/note-selection';
import { analyseBassSteps, runPitchSteps, type FramePitches, type PitchInput, type PitchSteps, type StageMark } from './analyse-bass';
import { bassLanePeaks } from './bass-lane-peaks';
import { estimateTempo } from './estimate-tempo';
import { analyseKick, detectKicks } from './kick-analysis';
import { dropKickCandidates, removeKickBleed } from './kick-removal';
import { releaseArrays } from '../dsp/release-memory';
import { zeroNonFinite } from '../dsp/signal-helpers';
import type { BassJob, BassJobResult, InspectJob, InspectResult, TranscribeReply, TranscribeResult } from './transcribe-messages';
import type { KickInfo } from '../model/kick-records';

/** The reply to post and the buffers to move back with it. */
export interface ReplyMessage {
  reply: TranscribeReply;
  transfer: ArrayBuffer[];
}

/** The kick hits of the bass track, subtracted before the analysis and dropped after it. */
export function runBassJob(job: BassJob, mark: StageMark = () => {}): BassJobResult {
  return runPitchSteps(bassJobSteps(job, mark));
}

/** `runBassJob` as steps that stop at the pitch search. */
function* bassJobSteps(job: BassJob, mark: StageMark): PitchSteps<BassJobResult> {
  const { channels, sampleRate } = job;
  const source: AnalysisSource = job.source ?? 'stem';
  const bpm = estimateTempo(channels, sampleRate);
  mark('tempo');
  const kicks = detectKicks(channels, sampleRate);
  mark('kicks');
  removeKickBleed(channels, sampleRate, kicks, 0.96);
  mark('bleed removal');
  const analysis = yield* analyseBassSteps(channels, sampleRate, source, job.kickChannels, mark);
  analysis.candidates = dropKickCandidates(analysis.candidates, kicks);
  analysis.suggestedMaxMidi = suggestCeiling(analysis);
  const notes = selectNotes(analysis, defaultFilterSettings(analysis.source, analysis.suggestedMaxMidi));
  mark('selection');
  const result: BassJobResult = { notes, kicks, analysis };
  if (bpm !== undefined) result.bpm = bpm;
  return result;
}

/** The track's kick; with `peakBins` also its bass-lane peaks and tempo. */
export function runInspectJob(job: InspectJob, mark: StageMark = () => {}): InspectResult | KickInfo | null {
  const { channels, sampleRate } = job;
  const kick = analyseKick(channels, sampleRate);
  mark('kick');
  if (job.peakBins === undefined) return kick;
  const bassPeaks = bassLanePeaks(channels, sampleRate, job.peakBins);
  mark('bass peaks');
  const bpm = estimateTempo(channels, sampleRate);
  mark('tempo');
  const result: InspectResult = { kick, bassPeaks };
  if (bpm !== undefined) result.bpm = bpm;
  return result;
}

/** Answers one request: a result, or the id alone when the request is malformed or a stage fails. */
export function handleTranscribeRequest(message: unknown): ReplyMessage {
  return runPitchSteps(transcribeSteps(message));
}

/**
 * Searches the frame pitches of `input`, here or elsewhere; with `othersWaiting` this worker has
 * other requests to go on with and leaves the search to its helpers where it has any.
 */
export type PitchSearch = (input: PitchInput, othersWaiting?: boolean) => Promise<FramePitches>;

/**
 * Answering one request, as steps that stop at a bass job's pitch search: driven to the end they
 * give the reply to post, the id alone when the request is malformed or a stage (or the search
 * thrown into them) fails.
 */
export function* transcribeSteps(message: unknown): PitchSteps<ReplyMessage> {
  const id = isRecord(message) && typeof message.id === 'number' ? message.id : 0;
  try {
    if (!isRecord(message) || !Number.isInteger(id) || id < 1) throw new Error('malformed request');
    const job = message.job;
    let result: TranscribeResult;
    if (isInspectJob(job)) {
      job.channels.forEach(zeroNonFinite);
      result = runInspectJob(job);
    } else if (isBassJob(job)) {
      job.channels.forEach(zeroNonFinite);
      job.kickChannels?.forEach(zeroNonFinite);
      result = yield* bassJobSteps(job, () => {});
    } else {
      throw new Error('malformed job');
    }
    const transfer = result !== null && 'bassPeaks' in result ? [result.bassPeaks.buffer as ArrayBuffer] : [];
    return { reply: { id, result }, transfer };
  } catch {
    return { reply: { id }, transfer: [] };
  }
}

/** The samples a request moved here, freed once answered: an idle worker may not collect for long. */
export function releaseJobAudio(message: unknown): void {
  const job = (message as { job?: { channels?: unknown; kickChannels?: unknown } } | null)?.job;
  for (const list of [job?.channels, job?.kickChannels]) {
    if (Array.isArray(list)) releaseArrays(...list.filter((array) => array instanceof Float32Array));
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** One or two float channels of equal length. */
function isChannels(value: unknown): value is Float32Array[] {
  return (
    Array.isArray(value) &&
    (value.length === 1 || value.length === 2) &&
    value.every((channel) => channel instanceof Float32Array && channel.length === value[0].length)
  );
}

function hasAudio(job: Record<string, unknown>): boolean {
  return isChannels(job.channels) && typeof job.sampleRate === 'number' && Number.isFinite(job.sampleRate) && job.sampleRate >= 100;
}

function isInspectJob(job: unknown): job is InspectJob {
  if (!isRecord(job) || job.inspectKick !== true || !hasAudio(job)) return false;
  return job.peakBins === undefined || (Number.isInteger(job.peakBins) && (job.peakBins as number) > 0);
}

function isBassJob(job: unknown): job is BassJob {
  if (!isRecord(job) || job.inspectKick !== undefined || !hasAudio(job)) return false;
  const sourceOk = job.source === undefined || job.source === 'stem' || job.source === 'dsp' || job.source === 'ai';
  const kick = job.kickChannels;
  return sourceOk && (kick === undefined || (Array.isArray(kick) && kick.length === 0) || isChannels(kick));
}

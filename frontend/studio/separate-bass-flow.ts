// The flow behind "Separate bass": the song is decoded at 44.1 kHz, split natively into a bass
// plane, a bass-free backing and a kick plane, written as three float WAV stems, transcribed and
// installed as the session's material with the bass muted so the user can play it.
import { heldFile, heldFileInSlices } from '../project/held-bytes';
import type { Player } from '../playback/player';
import { releaseArrays, releaseAudioBuffer } from '../dsp/release-memory';
import { inSlices } from '../dsp/page-slices';
import { encodeWavFloat32, floatWavImage, interleaveFloat, interleaveHalves } from '../dsp/wav-writer';
import type { DecodeAhead } from '../analysis/transcription-client';
import type { SeparationEngine } from '../separation/separation-engine';
import {
  separationSampleRate,
  type SeparationMode,
  type SeparationProgress,
  type SeparationResult,
} from '../separation/native-separation';
import type { SeparationSettings } from '../separation/separation-settings';
import type { GuideTrack, SessionState, TrackAnalysis } from './session-state';
import { showStatus } from '../text/show-status';
import type { Studio } from './studio';
import { bindText, pickText, setPlainText, type TextPair } from '../text/text';

export type SeparationStudio = Pick<
  Studio,
  | 'loadBassFile'
  | 'checkNotesFit'
  | 'analyseTrackFile'
  | 'installBacking'
  | 'installGuide'
  | 'loadPlayer'
  | 'refreshStrips'
  | 'refreshActions'
> & {
  readonly session: SessionState;
  readonly player: Pick<Player, 'paused' | 'currentTime'>;
};

export interface SeparationElements {
  separateButton: HTMLButtonElement;
  fallbackButton: HTMLElement;
  panel: HTMLElement;
  stage: HTMLElement;
  percent: HTMLElement;
  progress: HTMLProgressElement;
  status: HTMLElement;
  filesPanel: HTMLDialogElement;
}

export interface SeparationServices {
  settings: Pick<SeparationSettings, 'effectiveSeparationMode' | 'separationModel'>;
  /** The song decoded at `rate` within the analysis limits (`decodeForAnalysis`). */
  decode(file: Blob, rate: number): Promise<AudioBuffer>;
  createEngine(model: string): SeparationEngine;
  /** The analyses' decode of a stem begun from its bytes before its file is made (the transcription's `decodeAhead`). */
  decodeAhead?(bytes: Uint8Array<ArrayBuffer>): DecodeAhead;
  /** Asks the user; the flow goes on only on true. */
  confirm(question: string): boolean | Promise<boolean>;
  setTimer(callback: () => void, ms: number): number;
  clearTimer(id: number): void;
}

/** A successful run before it is accepted. */
export interface SeparationOutcome {
  bass: File;
  guide: GuideTrack;
  accompaniment: TrackAnalysis;
  kick: TrackAnalysis;
}

export const replaceQuestion: TextPair = [
  'Wynik zastąpi obecne ścieżki Bas i Podkład bez basu oraz ewentualne poprawki nut. Kontynuować?',
  'The result will replace the current Bass track, bass-free backing and any note edits. Continue?',
];
export const preparingText: TextPair = ['Przygotowuję utwór…', 'Preparing song…'];
export const separatingText: TextPair = ['Oddzielam bas · DSP…', 'Separating bass · DSP…'];
export const detectingText: TextPair = ['Rozpoznaję nuty…', 'Detecting notes…'];
export const loadingStemsText: TextPair = ['Wczytuję podkład i stopę…', 'Loading backing and kick…'];
export const doneText: TextPair = ['Gotowe', 'Done'];
export const backingReadyText: TextPair = ['Podkład bez basu gotowy.', 'Bass-free backing ready.'];
export const cancelledText: TextPair = ['Separacja anulowana.', 'Separation cancelled.'];
export const separationFailedText: TextPair = ['Separacja nie powiodła się.', 'Separation failed.'];
export const stemLengthText: TextPair = [
  'Długość wydzielonych ścieżek nie pasuje do miksu.',
  'The separated tracks do not match the length of the mix.',
];

/** The "Done" stage stays this long before the panel gives way to the ready text. */
export const finishDelayMs = 1600;

// The backing may differ from the mix by what decoders pad or trim; the bass and the backing come
// from one separation, so they may differ only by rounding.
const mixToleranceSeconds = 0.12;
const stemToleranceSeconds = 0.002;

/** The session's mix changed while its stems were being made: they belong to another song. */
export class SeparationOvertaken extends Error {
  override readonly name = 'SeparationOvertaken';
}

const wavType = { type: 'audio/wav' };
// Where the backing's channels come in a separation's planes.
const backingPlane = 1;
const backingRightPlane = 2;

/** A 32-bit float WAV of the planes; its bytes stay beside it so reading or saving it needs no blob read. */
export function makeWavFile(name: string, rate: number, ...channels: Float32Array[]): File {
  const bytes = encodeWavFloat32(channels, rate);
  return heldFile([bytes], [bytes], name, wavType);
}

/** `work`, marked handled: it is awaited later, and failing while another is awaited is no fault. */
function handled<T>(work: Promise<T>): Promise<T> {
  work.catch(() => {});
  return work;
}

/** The stems' transcription and analyses under way. */
interface StemWork {
  bass: File;
  guide: Promise<GuideTrack>;
  accompaniment: Promise<TrackAnalysis>;
  kick: Promise<TrackAnalysis>;
}

export interface SeparateBassFlow {
  runSeparation(): Promise<void>;
  confirmSeparation(mode: SeparationMode): Promise<TrackAnalysis | undefined>;
  separateMix(mix: TrackAnalysis, controller: AbortController, mode: SeparationMode): Promise<SeparationOutcome>;
  acceptSeparation(
    bassFile: File,
    guide: GuideTrack,
    accompaniment: TrackAnalysis,
    kick: TrackAnalysis,
    mix: TrackAnalysis,
  ): void;
  finishSeparation(): void;
  showSeparationProgress(percent: number, text: TextPair): void;
}

export function createSeparateBassFlow(
  studio: SeparationStudio,
  elements: SeparationElements,
  services: SeparationServices,
): SeparateBassFlow {
  const { session } = studio;

  function showSeparationProgress(percent: number, text: TextPair): void {
    // Reported after each of hundreds of chunks, mostly with the percent unchanged: an unchanged
    // bar is not touched, so the engine has nothing to lay out or paint again.
    if (elements.progress.value !== percent) elements.progress.value = percent;
    setPlainText(elements.percent, `${percent}%`);
    if (elements.stage.textContent !== pickText(text)) bindText(elements.stage, text);
  }

  function reportSeparationProgress({ percent }: SeparationProgress): void {
    showSeparationProgress(Math.round(percent * 0.96), separatingText);
  }

  async function confirmSeparation(_mode: SeparationMode): Promise<TrackAnalysis | undefined> {
    const mix = session.mix;
    if (!mix || elements.separateButton.disabled || session.busy || session.separation) return undefined;
    if (session.guide || session.backing) {
      if (!(await services.confirm(pickText(replaceQuestion)))) return undefined;
    }
    return mix;
  }

  // Kept apart from `separateMix` so that the decoded song and the four planes are unreachable
  // once the stems exist: a twelve-minute song holds about 1 GB in them. The transcription worker
  // answers its jobs in the order they come, so they start as soon as their stems exist: the
  // bass's transcription first, then the kick's analysis and the backing's, which the worker runs
  // while its helpers search the bass's pitches.
  async function separateIntoStems(mix: TrackAnalysis, signal: AbortSignal, mode: SeparationMode): Promise<StemWork> {
    const buffer = await services.decode(mix.file, separationSampleRate);
    const engine = services.createEngine(services.settings.separationModel());
    // Every plane is read back straight into its stem's image: no copy and no fresh memory to
    // write once the planes are there. The backing's two planes fill the two halves of its image
    // and are interleaved there afterwards. Arrays the host has written into can no longer be
    // given back by the page, only collected: planes of their own would stay long after the flow.
    const images = new Map<Float32Array, Uint8Array<ArrayBuffer>>();
    let backingImage: ReturnType<typeof floatWavImage>;
    const planeStorage = (index: number, frames: number) => {
      if (index === backingPlane) backingImage = floatWavImage(2, frames, buffer.sampleRate);
      if (index === backingPlane || index === backingRightPlane) {
        const half = index === backingPlane ? 0 : frames;
        return backingImage?.samples.subarray(half, half + frames);
      }
      const image = floatWavImage(1, frames, buffer.sampleRate);
      if (image) images.set(image.samples, image.bytes);
      return image?.samples;
    };
    const releaseBackingImage = () => {
      if (backingImage) releaseArrays(backingImage.bytes);
    };
    let result: SeparationResult;
    try {
      result = await engine.separate(buffer, { mode, signal, onProgress: reportSeparationProgress, planeStorage });
    } catch (failure) {
      releaseBackingImage();
      throw failure;
    } finally {
      // Dropping what is done with is not enough: the engine may not collect it until long after
      // the flow, so the decoded song and every plane not kept as a stem's image are given back.
      releaseAudioBuffer(buffer);
    }
    if (signal.aborted) {
      releaseArrays(result.bassMono, result.noBassLeft, result.noBassRight, result.kickMono);
      releaseBackingImage();
      signal.throwIfAborted();
    }
    showSeparationProgress(97, detectingText);
    const rate = result.sampleRate;
    // Making a stem's file copies its bytes, a fifth of a second for a 5-minute song: the stems'
    // analyses begin decoding from the bytes first, and each decode is released once the last
    // analysis that is to take it has begun.
    const decodes: DecodeAhead[] = [];
    const decodeAhead = (bytes: Uint8Array<ArrayBuffer> | undefined): DecodeAhead | undefined => {
      const decode = bytes && services.decodeAhead?.(bytes);
      if (decode) decodes.push(decode);
      return decode;
    };
    const stemFile = async (name: string, bytes: Uint8Array<ArrayBuffer>, decoding: DecodeAhead | undefined) => {
      const file = await heldFileInSlices(bytes, name, wavType);
      decoding?.adopt(file);
      return file;
    };
    const writtenStem = (name: string, ...planes: Float32Array[]) => {
      const file = makeWavFile(name, rate, ...planes);
      releaseArrays(...planes);
      return file;
    };
    const monoStem = async (name: string, plane: Float32Array, decoding: DecodeAhead | undefined) => {
      const image = images.get(plane);
      return image ? stemFile(name, image, decoding) : writtenStem(name, plane);
    };
    // A turn of the page's own after each start: a decode reaches the decoder only then.
    const nextTurn = () => new Promise<void>((resolve) => services.setTimer(resolve, 0));
    try {
      const kickDecoding = decodeAhead(images.get(result.kickMono));
      const bassDecoding = decodeAhead(images.get(result.bassMono));
      await nextTurn();
      // The backing's image is filled meanwhile; its decode waits for theirs, since each decode holds
      // the decoder's working memory and more, and the three at once raised the page's peak for no
      // gain in time.
      const { noBassLeft: left, noBassRight: right } = result;
      const image = backingImage;
      const backingFits = image !== undefined && image.samples.length === 2 * left.length && right.length === left.length;
      if (backingFits && left.buffer === image.samples.buffer && right.buffer === image.samples.buffer) {
        // 26 million samples for a 5-minute song: copied and interleaved in slices, so the page
        // goes on answering.
        const leftCopy = new Float32Array(left.length);
        await inSlices(left.length, 1 << 18, (from, to) => leftCopy.set(left.subarray(from, to), from));
        await inSlices(left.length, 1 << 16, (from, to) => interleaveHalves(image.samples, leftCopy, from, to));
        releaseArrays(leftCopy);
      } else if (backingFits) {
        interleaveFloat(image.samples, [left, right]);
        releaseArrays(left, right);
      } else {
        releaseBackingImage();
      }
      const kickFile = await monoStem('kick.wav', result.kickMono, kickDecoding);
      const bass = await monoStem('bass.wav', result.bassMono, bassDecoding);
      const guide = handled(studio.loadBassFile(bass, mode, kickFile));
      bassDecoding?.release();
      // The transcription sends its job once both decodes are done and it has read the stem's
      // header (a read sent after that one is back after it); the backing's file, a copy of its
      // hundred megabytes, must not hold that up.
      const headerRead = bass
        .slice(0, 1)
        .arrayBuffer()
        .catch(() => undefined);
      await Promise.all([kickDecoding?.ended, bassDecoding?.ended, headerRead]);
      // The worker wants the backing once the bass's transcription and the kick's analysis are under way.
      const backingDecoding = backingFits ? decodeAhead(image.bytes) : undefined;
      await nextTurn();
      // The kick's analysis is asked for after the transcription, so the worker begins with the
      // transcription and runs the kick's analysis while its helpers search the bass's pitches; its
      // job goes out in a turn of its own, before the backing's file is made. The kick's decode
      // serves both.
      const kick = handled(studio.analyseTrackFile(kickFile));
      kickDecoding?.release();
      await nextTurn();
      const noBass = backingFits ? await stemFile('no_bass.wav', image.bytes, backingDecoding) : writtenStem('no_bass.wav', left, right);
      const accompaniment = handled(studio.analyseTrackFile(noBass));
      return { bass, guide, accompaniment, kick };
    } finally {
      // Released also when making a stem failed: a decode no file took is given back.
      for (const decode of decodes) decode.release();
    }
  }

  async function separateMix(
    mix: TrackAnalysis,
    controller: AbortController,
    mode: SeparationMode,
  ): Promise<SeparationOutcome> {
    const { signal } = controller;
    const work = await separateIntoStems(mix, signal, mode);
    const guide = await work.guide;
    signal.throwIfAborted();
    showSeparationProgress(99, loadingStemsText);
    const [accompaniment, kick] = await Promise.all([work.accompaniment, work.kick]);
    signal.throwIfAborted();
    return { bass: work.bass, guide, accompaniment, kick };
  }

  function acceptSeparation(
    bassFile: File,
    guide: GuideTrack,
    accompaniment: TrackAnalysis,
    kick: TrackAnalysis,
    mix: TrackAnalysis,
  ): void {
    // Every check runs before the first change, so a refused outcome leaves the session as it was.
    if (session.mix !== mix) throw new SeparationOvertaken();
    if (
      Math.abs(accompaniment.duration - mix.duration) > mixToleranceSeconds ||
      Math.abs(accompaniment.duration - guide.duration) > stemToleranceSeconds
    ) {
      throw new Error(pickText(stemLengthText));
    }
    studio.checkNotesFit(guide.notes, mix.duration);

    const resetView = session.notes.length === 0 && studio.player.paused && studio.player.currentTime === 0;
    studio.installBacking(accompaniment);
    session.kick = kick;
    studio.installGuide(bassFile, guide, resetView);
    const { solo: _solo, ...kept } = session.mixer;
    session.mixer = {
      ...kept,
      backing: false,
      backingReduced: true,
      bass: true,
      kickMuted: guide.analysis?.source !== 'dsp',
    };
    studio.loadPlayer();
    if (elements.filesPanel.open) session.filesLoaded = true;
  }

  function cancelFinishTimer(): void {
    if (session.separationTimer) services.clearTimer(session.separationTimer);
    session.separationTimer = 0;
  }

  function finishSeparation(): void {
    showSeparationProgress(100, doneText);
    session.separationTimer = services.setTimer(() => {
      session.separationTimer = 0;
      elements.panel.hidden = true;
      showStatus(elements.status, backingReadyText);
    }, finishDelayMs);
  }

  async function runSeparation(): Promise<void> {
    const mode = services.settings.effectiveSeparationMode();
    const mix = await confirmSeparation(mode);
    // The question may have been open a while: a load, another run or a new song may have begun.
    if (
      !mix ||
      session.separation ||
      session.busy ||
      session.mix !== mix ||
      services.settings.effectiveSeparationMode() !== mode
    ) {
      return;
    }

    const controller = new AbortController();
    session.separation = controller;
    cancelFinishTimer();
    showStatus(elements.status, '');
    elements.fallbackButton.hidden = true;
    elements.panel.hidden = false;
    showSeparationProgress(0, preparingText);
    studio.refreshActions();

    try {
      const outcome = await separateMix(mix, controller, mode);
      if (session.separation !== controller) return;
      acceptSeparation(outcome.bass, outcome.guide, outcome.accompaniment, outcome.kick, mix);
      finishSeparation();
    } catch (failure) {
      // A reset replaced the run: the new session owns every status.
      if (session.separation !== controller) return;
      elements.panel.hidden = true;
      elements.fallbackButton.hidden = true;
      if (failure instanceof SeparationOvertaken) {
        // Another song took the mix's place; its stems are simply not installed.
      } else if (controller.signal.aborted) showStatus(elements.status, cancelledText);
      else if (failure instanceof Error) showStatus(elements.status, failure.message, true);
      else showStatus(elements.status, separationFailedText, true);
    } finally {
      if (session.separation === controller) {
        session.separation = undefined;
        studio.refreshStrips();
      }
    }
  }

  return { runSeparation, confirmSeparation, separateMix, acceptSeparation, finishSeparation, showSeparationProgress };
}

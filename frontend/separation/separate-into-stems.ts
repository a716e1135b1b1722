// A song split into its stems: decoded at 44.1 kHz, separated, and its planes made into the float
// WAV files "bass.wav", "kick.wav" and "no_bass.wav", each stem's analysis begun as soon as its file
// exists. Kept apart from the flow that waits for the analyses so that the decoded song and the
// four planes are unreachable once the stems exist: a twelve-minute song holds about 1 GB in them.
import { encodeWavFloat32 } from '../dsp/wav-writer';
import { releaseArrays, releaseAudioBuffer } from '../dsp/release-memory';
import { separationSampleRate, type SeparationMode, type SeparationProgress, type SeparationResult } from './native-separation';
import type { SeparationEngine } from './separation-engine';
import { createStemImages, type StemImages } from './stem-images';

/** A stem's decode for its analyses, begun from its bytes before its file is made (the transcription client's). */
export interface StemDecode {
  /** Settles once the decode has ended, decoded or not. */
  readonly ended: Promise<void>;
  /** Names the file made of the bytes. */
  adopt(file: Blob): void;
  /** No further analysis of the file will be begun on this decode. */
  release(): void;
}

/** Files whose bytes the page keeps beside them, so reading or saving them needs no blob read. */
export interface HeldFiles {
  heldFile(content: BlobPart[], parts: readonly Uint8Array<ArrayBuffer>[], name: string, options: FilePropertyBag): File;
  /** `heldFile` of one byte array, made a slice at a time so the page goes on answering. */
  heldFileInSlices(bytes: Uint8Array<ArrayBuffer>, name: string, options: FilePropertyBag): Promise<File>;
}

export interface StemServices {
  /** The song decoded at `rate` within the analysis limits. */
  decode(file: Blob, rate: number): Promise<AudioBuffer>;
  createEngine(): SeparationEngine;
  decodeAhead?(bytes: Uint8Array<ArrayBuffer>): StemDecode;
  files: HeldFiles;
  /** Resolves in a later turn of the page's loop. */
  nextTurn(): Promise<void>;
}

/** What begins the stems' analyses; each is called once, as soon as its files exist. */
export interface StemAnalyses<Guide, Track> {
  /** The bass stem's transcription, with the kick stem beside it. */
  transcribe(bass: File, kick: File): Promise<Guide>;
  /** The analysis of the kick stem, then of the backing. */
  analyse(file: File): Promise<Track>;
}

export interface StemOptions {
  mode: SeparationMode;
  signal: AbortSignal;
  onProgress(progress: SeparationProgress): void;
  /** The planes are there and not cancelled: the stems are made next. */
  onSeparated(): void;
}

/** The stems and their analyses under way; each analysis is marked handled and awaited by the caller. */
export interface StemWork<Guide, Track> {
  bass: File;
  guide: Promise<Guide>;
  accompaniment: Promise<Track>;
  kick: Promise<Track>;
}

const wavType = { type: 'audio/wav' };

/** `work`, marked handled: it is awaited later, and failing while another is awaited is no fault. */
function handled<T>(work: Promise<T>): Promise<T> {
  work.catch(() => {});
  return work;
}

/**
 * The stems of `song` and their analyses under way. The transcription worker answers its jobs in
 * the order they come, so they start as soon as their stems exist: the bass's transcription first,
 * then the kick's analysis and the backing's, which the worker runs while its helpers search the
 * bass's pitches. A cancelled run throws before any stem is made.
 */
export async function separateIntoStems<Guide, Track>(
  song: Blob,
  options: StemOptions,
  services: StemServices,
  analyses: StemAnalyses<Guide, Track>,
): Promise<StemWork<Guide, Track>> {
  const { mode, signal } = options;
  const buffer = await services.decode(song, separationSampleRate);
  const engine = services.createEngine();
  const images = createStemImages(buffer.sampleRate);
  let result: SeparationResult;
  try {
    result = await engine.separate(buffer, {
      mode,
      signal,
      onProgress: options.onProgress,
      planeStorage: images.planeStorage,
      preparePlanes: images.prepare,
    });
  } catch (failure) {
    images.releaseBacking();
    throw failure;
  } finally {
    // Dropping what is done with is not enough: the engine may not collect it until long after
    // the flow, so the decoded song and every plane not kept as a stem's image are given back.
    releaseAudioBuffer(buffer);
  }
  if (signal.aborted) {
    releaseArrays(result.bassMono, result.noBassLeft, result.noBassRight, result.kickMono);
    images.releaseBacking();
    signal.throwIfAborted();
  }
  options.onSeparated();
  return makeStems(result, images, services, analyses);
}

async function makeStems<Guide, Track>(
  result: SeparationResult,
  images: StemImages,
  services: StemServices,
  analyses: StemAnalyses<Guide, Track>,
): Promise<StemWork<Guide, Track>> {
  const rate = result.sampleRate;
  const { files } = services;
  /** A 32-bit float WAV of the planes; its bytes stay beside it so reading or saving it needs no blob read. */
  const makeWavFile = (name: string, ...channels: Float32Array[]) => {
    const bytes = encodeWavFloat32(channels, rate);
    return files.heldFile([bytes], [bytes], name, wavType);
  };
  /** The stem of planes the engine did not read into an image. */
  const writtenStem = (name: string, ...planes: Float32Array[]) => {
    const file = makeWavFile(name, ...planes);
    releaseArrays(...planes);
    return file;
  };
  // Making a stem's file copies its bytes, a fifth of a second for a 5-minute song: the stems'
  // analyses begin decoding from the bytes first, and each decode is released once the last
  // analysis that is to take it has begun.
  const decodes: StemDecode[] = [];
  const decodeAhead = (bytes: Uint8Array<ArrayBuffer> | undefined) => {
    const decode = bytes && services.decodeAhead?.(bytes);
    if (decode) decodes.push(decode);
    return decode;
  };
  const stemFile = async (name: string, bytes: Uint8Array<ArrayBuffer>, decode: StemDecode | undefined) => {
    const file = await files.heldFileInSlices(bytes, name, wavType);
    decode?.adopt(file);
    return file;
  };
  const monoStem = async (name: string, plane: Float32Array, decode: StemDecode | undefined) => {
    const image = images.imageOf(plane);
    return image ? stemFile(name, image, decode) : writtenStem(name, plane);
  };
  try {
    const kickDecode = decodeAhead(images.imageOf(result.kickMono));
    const bassDecode = decodeAhead(images.imageOf(result.bassMono));
    // A turn of the page's own after each start: a decode reaches the decoder only then.
    await services.nextTurn();
    // The backing's image is filled meanwhile; its decode waits for theirs, since each decode holds
    // the decoder's working memory and more, and the three at once raised the page's peak for no
    // gain in time.
    const { noBassLeft: left, noBassRight: right } = result;
    const backingImage = await images.interleaveBacking(left, right);
    const kickFile = await monoStem('kick.wav', result.kickMono, kickDecode);
    const bass = await monoStem('bass.wav', result.bassMono, bassDecode);
    const guide = handled(analyses.transcribe(bass, kickFile));
    bassDecode?.release();
    // The transcription sends its job once both decodes are done and it has read the stem's
    // header (a read sent after that one is back after it); the backing's file, a copy of its
    // hundred megabytes, must not hold that up.
    const headerRead = bass
      .slice(0, 1)
      .arrayBuffer()
      .catch(() => undefined);
    await Promise.all([kickDecode?.ended, bassDecode?.ended, headerRead]);
    // The worker wants the backing once the bass's transcription and the kick's analysis are under way.
    const backingDecode = decodeAhead(backingImage);
    await services.nextTurn();
    // The kick's analysis is asked for after the transcription, so the worker begins with the
    // transcription and runs the kick's analysis while its helpers search the bass's pitches; its
    // job goes out in a turn of its own, before the backing's file is made. The kick's decode
    // serves both.
    const kick = handled(analyses.analyse(kickFile));
    kickDecode?.release();
    await services.nextTurn();
    const noBass = backingImage ? await stemFile('no_bass.wav', backingImage, backingDecode) : writtenStem('no_bass.wav', left, right);
    const accompaniment = handled(analyses.analyse(noBass));
    return { bass, guide, accompaniment, kick };
  } finally {
    // Released also when making a stem failed: a decode no file took is given back.
    for (const decode of decodes) decode.release();
  }
}

// Files decoded for analysis under the product's limits. Every failure is an Error whose message
// is already in the page's current language.
import { longestTrackSeconds, maxAudioFileBytes } from '../model/limits';
import { pickText, type TextPair } from '../text/text';
import { releaseArrays, releaseAudioBuffer } from '../dsp/release-memory';
import { readAudioHeader } from './audio-header';
import { pcm16Layout, readPcm16 } from './pcm16-wav';
import { encodeWavFloat32 } from '../dsp/wav-writer';
import { inSlices } from '../dsp/page-slices';
import { freshPageMemory, type FreshMemory } from '../dsp/off-thread-bytes';
import { PlanarAudio } from '../dsp/planar-audio';

/** Every file is decoded at this rate for analysis. */
export const analysisRate = 8000;

export const noAudioDecodingText: TextPair = [
  'Przeglądarka nie udostępnia analizy audio.',
  'This browser does not support audio decoding.',
];
export const audioFileTooLargeText: TextPair = [
  'Wybierz plik audio o rozmiarze do 540 MiB.',
  'Choose an audio file up to 540 MiB.',
];
export const undecodableAudioText: TextPair = [
  'Nie udało się odczytać pliku. Spróbuj wyeksportować ścieżkę jako WAV PCM.',
  'Could not decode this file. Try exporting it as PCM WAV.',
];
export const tooManyChannelsText: TextPair = ['Wybierz ścieżkę mono lub stereo.', 'Choose a mono or stereo track.'];
export const trackTooLongText: TextPair = [
  'Wybierz ścieżkę o długości do 12 minut.',
  'Choose a track up to 12 minutes long.',
];

/** The offline decoder of the page's Web Audio, or nothing where the page has none. */
export interface AnalysisAudio {
  OfflineAudioContext?: new (channels: number, length: number, sampleRate: number) => {
    decodeAudioData(data: ArrayBuffer): Promise<AudioBuffer>;
    createBuffer?(channels: number, length: number, sampleRate: number): AudioBuffer;
  };
}

function failure(pair: TextPair): Error {
  return new Error(pickText(pair));
}

/** What a decode reads of a file: its size and its whole bytes. */
export type DecodableBytes = Pick<Blob, 'size' | 'arrayBuffer'>;

/**
 * The file decoded and resampled to `rate`, one or two channels, at most `longestTrackSeconds`.
 * The bytes read are given back once decoded, unless `keepBytes`: then they are the caller's own,
 * which the decoder only reads. A file read here rather than by the engine's decoder has its
 * samples in memory from `fresh` (the page's bytes worker unless given).
 */
export async function decodeForAnalysis(
  file: DecodableBytes,
  rate: number,
  audio: AnalysisAudio,
  keepBytes = false,
  fresh: FreshMemory = freshPageMemory,
): Promise<AudioBuffer> {
  const Context = audio.OfflineAudioContext;
  if (Context === undefined) throw failure(noAudioDecodingText);
  if (file.size > maxAudioFileBytes) throw failure(audioFileTooLargeText);
  // The engine's decoder never answers on an empty buffer: the load would wait for good.
  if (file.size === 0) throw failure(undecodableAudioText);
  let bytes: ArrayBuffer;
  try {
    bytes = await file.arrayBuffer();
  } catch {
    throw failure(undecodableAudioText);
  }
  let buffer: AudioBuffer;
  try {
    // The engine's decoder takes the whole page down on some three-channel files, and a long file
    // costs a full decode before its length is known: ask the header first where it tells.
    const view = new Uint8Array(bytes);
    const header = readAudioHeader(view);
    // A file without samples would make a session of no length, which cannot even be saved.
    if (header.duration === 0) throw failure(undecodableAudioText);
    if (header.channels !== undefined && header.channels > 2) throw failure(tooManyChannelsText);
    if (header.duration !== undefined && header.duration > longestTrackSeconds) throw failure(trackTooLongText);
    const context = new Context(1, 1, rate);
    // Read here in the page's own Web Audio (a context that makes buffers); a decoder offered
    // alone decodes every file.
    const pcm = context.createBuffer ? pcm16Layout(view, rate) : undefined;
    if (pcm) {
      // Not the engine's `createBuffer`: it zeroes its planes on the page's thread, over half a
      // second for the 106 MB of a 5-minute song on a loaded machine.
      const planes: Float32Array<ArrayBuffer>[] = [];
      for (let c = 0; c < pcm.channels; c++) planes.push(new Float32Array(await fresh(4 * pcm.frames)));
      buffer = new PlanarAudio(planes, rate);
      // A 5-minute song is 13 million frames: read in slices, the page keeps answering meanwhile.
      await inSlices(pcm.frames, 16_384, (from, to) => readPcm16(view, pcm, planes, from, to));
    } else {
      try {
        buffer = await context.decodeAudioData(bytes);
      } catch {
        throw failure(undecodableAudioText);
      }
    }
  } finally {
    // The engine's decoder leaves the file's bytes attached, and they are as large as the file.
    if (!keepBytes) releaseArrays(bytes);
  }
  const refusal =
    buffer.length === 0
      ? undecodableAudioText
      : buffer.numberOfChannels > 2
        ? tooManyChannelsText
        : buffer.duration > longestTrackSeconds
          ? trackTooLongText
          : undefined;
  if (refusal) {
    releaseAudioBuffer(buffer);
    throw failure(refusal);
  }
  return buffer;
}

/**
 * Whether the page's decoder leaves the bytes it is handed as they were, so that bytes the page
 * keeps can be decoded without a copy. An engine that detaches them, as the standard has it, would
 * empty the kept bytes. Asked with a WAV of one silent sample: bytes of no known format would have
 * the engine load every decoder it has to find out what they are.
 */
export function decoderKeepsBytes(audio: AnalysisAudio): boolean {
  const Context = audio.OfflineAudioContext;
  if (Context === undefined) return false;
  const probe = encodeWavFloat32([new Float32Array(1)], analysisRate).buffer;
  const size = probe.byteLength;
  try {
    new Context(1, 1, analysisRate).decodeAudioData(probe).catch(() => {});
  } catch {
    return false;
  }
  return probe.byteLength === size;
}

/**
 * `bufferChannels` copied in slices, the page answering between them: a 12-minute track is 5.8
 * million samples a channel. The copies go into memory mapped off the page's thread (`fresh`, the
 * page's bytes worker unless given): the first writes to fresh memory would cost the page more
 * than the copying itself.
 */
export async function bufferChannelsInSlices(
  buffer: AudioBuffer,
  fresh: FreshMemory = freshPageMemory,
): Promise<{ channels: Float32Array[]; sampleRate: number }> {
  const channels: Float32Array[] = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const plane = buffer.getChannelData(c);
    const copy = new Float32Array(await fresh(4 * plane.length));
    await inSlices(plane.length, 1 << 18, (from, to) => copy.set(plane.subarray(from, to), from));
    channels.push(copy);
  }
  return { channels, sampleRate: buffer.sampleRate };
}

/** Copies of every channel: a job moves these to the worker while the buffer stays intact. */
export function bufferChannels(buffer: AudioBuffer): { channels: Float32Array[]; sampleRate: number } {
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice());
  return { channels, sampleRate: buffer.sampleRate };
}

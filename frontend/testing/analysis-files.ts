// Files and an offline decoder for the tests of decoding for analysis and of the transcription
// client: the decoder reads WAV images, or answers with a buffer of a given shape for anything else.
import { encodeWav } from '../dsp/wav-writer';
import type { AnalysisAudio } from '../import/decode-for-analysis';
import { decodeWavForTest, FakeAudioBuffer } from './fake-audio';

/** The decoder, with the shapes of the contexts it made and the byte counts it decoded. */
export function fakeAudio(other?: { channels: number; frames: number }) {
  const created: number[][] = [];
  const decoded: number[] = [];
  class OfflineAudioContext {
    constructor(
      channels: number,
      length: number,
      private readonly rate: number,
    ) {
      created.push([channels, length, rate]);
    }
    async decodeAudioData(bytes: ArrayBuffer): Promise<AudioBuffer> {
      decoded.push(bytes.byteLength);
      const tag = String.fromCharCode(...new Uint8Array(bytes, 0, Math.min(4, bytes.byteLength)));
      if (tag !== 'RIFF' && other) return new FakeAudioBuffer(other.channels, other.frames, this.rate) as unknown as AudioBuffer;
      return decodeWavForTest(bytes, this.rate);
    }
  }
  return { audio: { OfflineAudioContext } as AnalysisAudio, created, decoded };
}

export const ramp = (n: number, scale = 1) => Float32Array.from({ length: n }, (_, i) => (scale * ((i % 100) - 50)) / 100);
export const wavFile = (channels: Float32Array[], rate: number, name = 'track.wav') =>
  new File([encodeWav(channels, rate, true)], name);

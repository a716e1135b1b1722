import { describe, expect, it, vi } from 'vitest';
import { encodeWav } from '../dsp/wav-writer';
import { maxAudioFileBytes } from '../model/limits';
import { fakeAudio, ramp, wavFile } from '../testing/analysis-files';
import { FakeAudioBuffer } from '../testing/fake-audio';
import { setLanguage } from '../text/text';
import { bufferChannels, bufferChannelsInSlices, decodeForAnalysis } from './decode-for-analysis';

setLanguage('en');

/** A 8-bit mono WAV at 1,000 Hz: `seconds` of silence in few bytes, the length told by its header. */
function longWav(seconds: number): File {
  const frames = Math.round(seconds * 1000);
  const bytes = new Uint8Array(44 + frames).fill(128);
  const view = new DataView(bytes.buffer);
  bytes.set([...'RIFF'].map((c) => c.charCodeAt(0)), 0);
  view.setUint32(4, 36 + frames, true);
  bytes.set([...'WAVEfmt '].map((c) => c.charCodeAt(0)), 8);
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 1000, true);
  view.setUint32(28, 1000, true);
  view.setUint16(32, 1, true);
  view.setUint16(34, 8, true);
  bytes.set([...'data'].map((c) => c.charCodeAt(0)), 36);
  view.setUint32(40, frames, true);
  return new File([bytes], 'long.wav');
}

/** A FLAC file's opening: "fLaC" and a STREAMINFO block with the given channels. */
function flacHead(channels: number): File {
  const info = new Uint8Array(34);
  const rate = 44100;
  info[10] = rate >> 12;
  info[11] = (rate >> 4) & 0xff;
  info[12] = ((rate & 0x0f) << 4) | ((channels - 1) << 1);
  info[13] = 15 << 4;
  info[17] = 100;
  return new File([new Uint8Array([0x66, 0x4c, 0x61, 0x43, 0x80, 0, 0, 34]), info], 'three.flac');
}

function stubFile(size: number, bytes = encodeWav([ramp(80)], 8000, true)) {
  const arrayBuffer = vi.fn(async () => bytes.buffer.slice(0));
  return { file: { size, arrayBuffer } as unknown as File, arrayBuffer };
}

describe('decodeForAnalysis', () => {
  it('decodes at the asked rate through a one-frame offline context, keeping the channels', async () => {
    const { audio, created } = fakeAudio();
    const buffer = await decodeForAnalysis(wavFile([ramp(4410), ramp(4410, 0.5)], 44100), 8000, audio);
    expect(created).toEqual([[1, 1, 8000]]);
    expect([buffer.numberOfChannels, buffer.length, buffer.sampleRate]).toEqual([2, 800, 8000]);
  });

  it('reads a 16-bit PCM WAV at the asked rate itself into the memory it is given, and hands every other file to the decoder', async () => {
    const { audio, decoded } = fakeAudio();
    const Base = audio.OfflineAudioContext!;
    const made: number[][] = [];
    class WithBuffers extends Base {
      override createBuffer(channels: number, length: number, sampleRate: number): AudioBuffer {
        made.push([channels, length, sampleRate]);
        return new FakeAudioBuffer(channels, length, sampleRate) as unknown as AudioBuffer;
      }
    }
    const withBuffers = { OfflineAudioContext: WithBuffers };
    const given: ArrayBuffer[] = [];
    const fresh = async (byteLength: number) => {
      given.push(new ArrayBuffer(byteLength));
      return given.at(-1)!;
    };
    const pcm = (rate: number) => new File([encodeWav([ramp(400), ramp(400, 0.5)], rate, false)], 'song.wav');
    const own = await decodeForAnalysis(pcm(44100), 44100, withBuffers, false, fresh);
    expect(decoded).toEqual([]);
    // The decoder's scaling: the writer's 16-bit values over 32768.
    const expected = (plane: Float32Array) => plane.map((x) => Math.trunc(x * 32767) / 32768);
    expect([0, 1].map((c) => own.getChannelData(c))).toEqual([expected(ramp(400)), expected(ramp(400, 0.5))]);
    expect([own.sampleRate, own.length, own.numberOfChannels, own.duration]).toEqual([44100, 400, 2, 400 / 44100]);
    // The engine's own buffers are zeroed on the page's thread: the planes are the memory given.
    expect(made).toEqual([]);
    expect([0, 1].map((c) => own.getChannelData(c).buffer)).toEqual(given);
    expect(given.map((buffer) => buffer.byteLength)).toEqual([1600, 1600]);
    await decodeForAnalysis(pcm(22050), 44100, withBuffers, false, fresh);
    await decodeForAnalysis(wavFile([ramp(400)], 44100), 44100, withBuffers, false, fresh);
    await decodeForAnalysis(pcm(44100), 44100, audio, false, fresh);
    expect(decoded).toHaveLength(3);
    expect(given).toHaveLength(2);
  });

  it('accepts a file of exactly 540 MiB and refuses one byte more before reading it', async () => {
    const { audio } = fakeAudio();
    const largest = stubFile(maxAudioFileBytes);
    expect((await decodeForAnalysis(largest.file, 8000, audio)).length).toBe(80);
    const tooLarge = stubFile(maxAudioFileBytes + 1);
    await expect(decodeForAnalysis(tooLarge.file, 8000, audio)).rejects.toThrow('Choose an audio file up to 540 MiB.');
    expect(tooLarge.arrayBuffer).not.toHaveBeenCalled();
  });

  const undecodable = 'Could not decode this file. Try exporting it as PCM WAV.';
  const channelsText = 'Choose a mono or stereo track.';
  const lengthText = 'Choose a track up to 12 minutes long.';
  it.each<[string, () => File, { channels: number; frames: number } | undefined, string | number, boolean]>([
    ['a file the decoder cannot read', () => new File(['not audio at all'], 'x.wav'), undefined, undecodable, true],
    ['an empty file, before decoding', () => new File([], 'x.wav'), undefined, undecodable, false],
    ['a WAV without samples, before decoding', () => wavFile([new Float32Array(0), new Float32Array(0)], 44100), undefined, undecodable, false],
    ['a file of no samples the header does not tell, after decoding', () => new File(['OggS'], 'x.ogg'), { channels: 2, frames: 0 }, undecodable, true],
    ['a three-channel WAV, before decoding', () => wavFile([ramp(10), ramp(10), ramp(10)], 8000), undefined, channelsText, false],
    ['a three-channel FLAC, before decoding', () => flacHead(3), undefined, channelsText, false],
    ['a four-channel file the header does not tell, after decoding', () => new File(['OggS'], 'x.ogg'), { channels: 4, frames: 8 }, channelsText, true],
    ['a WAV of 720.06 s, before decoding', () => longWav(720.06), undefined, lengthText, false],
    ['a WAV of 720.05 s', () => longWav(720.05), undefined, 5_760_400, true],
    ['a file of 720.06 s the header does not tell, after decoding', () => new File(['OggS'], 'x.ogg'), { channels: 1, frames: 5_760_480 }, lengthText, true],
    ['a file of 720.05 s the header does not tell', () => new File(['OggS'], 'x.ogg'), { channels: 2, frames: 5_760_400 }, 5_760_400, true],
  ])('%s', async (_, file, other, outcome, decodes) => {
    const { audio, decoded } = fakeAudio(other);
    const pending = decodeForAnalysis(file(), 8000, audio);
    if (typeof outcome === 'string') await expect(pending).rejects.toThrow(outcome);
    else expect((await pending).length).toBe(outcome);
    expect(decoded.length).toBe(decodes ? 1 : 0);
  });

  it('gives back the bytes it read, whether it decodes them, refuses them or cannot decode them', async () => {
    const read = (file: File) => {
      const bytes: ArrayBuffer[] = [];
      const arrayBuffer = file.arrayBuffer.bind(file);
      const spied = Object.assign(file, { arrayBuffer: async () => bytes[bytes.push(await arrayBuffer()) - 1]! });
      return { file: spied, bytes };
    };
    const { audio } = fakeAudio();
    for (const [make, decodes] of [
      [() => wavFile([ramp(800)], 8000), true],
      [() => wavFile([ramp(10), ramp(10), ramp(10)], 8000), false],
      [() => new File(['not audio at all'], 'x.wav'), false],
    ] as const) {
      const { file, bytes } = read(make());
      const pending = decodeForAnalysis(file, 8000, audio);
      if (decodes) expect((await pending).length).toBe(800);
      else await expect(pending).rejects.toThrow();
      expect(bytes.map((b) => b.byteLength)).toEqual([0]);
    }
  });

  it('fails with the decoding message when the file cannot be read', async () => {
    const file = { size: 10, arrayBuffer: () => Promise.reject(new Error('gone')) } as unknown as File;
    await expect(decodeForAnalysis(file, 8000, fakeAudio().audio)).rejects.toThrow(undecodable);
  });

  it('needs offline decoding, and words its refusals in the current language', async () => {
    await expect(decodeForAnalysis(wavFile([ramp(10)], 8000), 8000, {})).rejects.toThrow(
      'This browser does not support audio decoding.',
    );
    setLanguage('pl');
    try {
      await expect(decodeForAnalysis(stubFile(maxAudioFileBytes + 1).file, 8000, fakeAudio().audio)).rejects.toThrow(
        'Wybierz plik audio o rozmiarze do 540 MiB.',
      );
    } finally {
      setLanguage('en');
    }
  });
});

describe('bufferChannels', () => {
  it('hands out copies and leaves the buffer intact', () => {
    const buffer = FakeAudioBuffer.of([Float32Array.of(1, 2), Float32Array.of(3, 4)], 8000);
    const { channels, sampleRate } = bufferChannels(buffer);
    channels[0]![0] = 9;
    expect(sampleRate).toBe(8000);
    expect(channels.map((c) => Array.from(c))).toEqual([[9, 2], [3, 4]]);
    expect(Array.from(buffer.getChannelData(0))).toEqual([1, 2]);
  });
});

describe('bufferChannelsInSlices', () => {
  it('copies every channel, in slices, into the memory it is given, and leaves the buffer intact', async () => {
    // More than one slice's run of samples.
    const frames = 300_001;
    const planes = [0, 1].map((c) => Float32Array.from({ length: frames }, (_, i) => ((i * (c + 3)) % 101) / 101));
    const buffer = FakeAudioBuffer.of(planes, 8000);
    const given: ArrayBuffer[] = [];
    const fresh = async (byteLength: number) => given[given.push(new ArrayBuffer(byteLength)) - 1]!;
    const { channels, sampleRate } = await bufferChannelsInSlices(buffer as unknown as AudioBuffer, fresh);
    expect(sampleRate).toBe(8000);
    expect(given).toHaveLength(2);
    channels.forEach((channel, c) => expect(channel.buffer).toBe(given[c]));
    channels.forEach((channel, c) => expect(Buffer.compare(new Uint8Array(channel.buffer), new Uint8Array(planes[c]!.buffer))).toBe(0));
    channels[0]![0] = 9;
    expect(buffer.getChannelData(0)[0]).toBe(0);
  });
});

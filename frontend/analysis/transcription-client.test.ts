import { describe, expect, it, vi } from 'vitest';
import { decodeWavForTest, FakeAudioBuffer } from '../testing/fake-audio';
import { encodeWav } from '../dsp/wav-writer';
import type { BassJob, InspectJob, TranscribeReply, TranscribeRequest } from './transcribe-messages';
import { bufferChannels, decodeForAnalysis, type AnalysisAudio } from '../import/decode-for-analysis';
import { maxAudioFileBytes } from '../model/limits';
import { FakeWorker } from '../testing/fake-worker';
import { createTranscriptionClient, peakBinCount } from './transcription-client';
import { setLanguage } from '../text/text';

setLanguage('en');

/** A decoder that reads WAV images, or answers with a buffer of a given shape for anything else. */
function fakeAudio(other?: { channels: number; frames: number }) {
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

const ramp = (n: number, scale = 1) => Float32Array.from({ length: n }, (_, i) => (scale * ((i % 100) - 50)) / 100);
const wavFile = (channels: Float32Array[], rate: number, name = 'track.wav') =>
  new File([encodeWav(channels, rate, true)], name);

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

const job = (values: number[]): BassJob => ({ channels: [Float32Array.from(values)], sampleRate: 8000 });
const failedText = 'Audio processing failed.';

function client(options: { audio?: AnalysisAudio } = {}) {
  const worker = new FakeWorker<TranscribeRequest, TranscribeReply>();
  const transcription = createTranscriptionClient(() => worker, options.audio ?? fakeAudio().audio);
  const baseline = worker.listeners;
  return { worker, transcription, baseline };
}

describe('runTranscribeJob', () => {
  it('numbers requests from 1, routes each reply by id and moves the samples', async () => {
    const { worker, transcription, baseline } = client();
    const kickJob: BassJob = { ...job([1]), kickChannels: [Float32Array.of(2), Float32Array.of(3)] };
    const first = transcription.runTranscribeJob(kickJob);
    const second = transcription.runTranscribeJob(job([4]));
    expect(worker.posted.map((p) => p.message.id)).toEqual([1, 2]);
    expect(worker.posted[0]!.transfer).toEqual([kickJob.channels[0]!.buffer, ...kickJob.kickChannels!.map((c) => c.buffer)]);
    worker.reply({ id: 2, result: null });
    worker.reply({ id: 7, result: null });
    const kick = { hits: [], levelDb: -3, calibration: 1 };
    worker.reply({ id: 1, result: kick });
    await expect(second).resolves.toBeNull();
    await expect(first).resolves.toBe(kick);
    expect(worker.listeners).toBe(baseline);
  });

  it('fails a job answered with its id alone, and still sends the next one', async () => {
    const { worker, transcription, baseline } = client();
    const failing = transcription.runTranscribeJob(job([1]));
    worker.reply({ id: 1 });
    await expect(failing).rejects.toThrow(failedText);
    const next = transcription.runTranscribeJob(job([2]));
    expect(worker.posted.map((p) => p.message.id)).toEqual([1, 2]);
    worker.reply({ id: 2, result: null });
    await expect(next).resolves.toBeNull();
    expect(worker.listeners).toBe(baseline);
  });

  it.each(['error', 'messageerror'] as const)('an %s event fails every pending job and every later one, unsent', async (type) => {
    const { worker, transcription, baseline } = client();
    const pending = [transcription.runTranscribeJob(job([1])), transcription.runTranscribeJob(job([2]))];
    worker.fire(type);
    for (const request of pending) await expect(request).rejects.toThrow(failedText);
    expect(worker.listeners).toBe(baseline);
    await expect(transcription.runTranscribeJob(job([3]))).rejects.toThrow(failedText);
    expect(worker.posted.length).toBe(2);
  });

  it('fails every job when the worker cannot be started', async () => {
    const transcription = createTranscriptionClient(() => {
      throw new Error('no workers here');
    }, fakeAudio().audio);
    await expect(transcription.runTranscribeJob(job([1]))).rejects.toThrow(failedText);
    await expect(transcription.analyseTrack(wavFile([ramp(800)], 8000))).rejects.toThrow(failedText);
  });

  it('fails a job the worker cannot take, and stays usable', async () => {
    const { worker, transcription, baseline } = client();
    worker.throwOnPost = true;
    await expect(transcription.runTranscribeJob(job([1]))).rejects.toThrow(failedText);
    expect(worker.listeners).toBe(baseline);
    worker.throwOnPost = false;
    const next = transcription.runTranscribeJob(job([2]));
    worker.reply({ id: 2, result: null });
    await expect(next).resolves.toBeNull();
  });
});

describe('analyseBassTrack', () => {
  const bassResult = { notes: [{ midi: 40, start: 0, end: 0.5 }], kicks: [], analysis: {} as never, bpm: 120 };

  it('refuses a file that is not RIFF/WAVE before decoding it', async () => {
    const { audio, decoded } = fakeAudio();
    const { worker, transcription } = client({ audio });
    const riffOnly = encodeWav([ramp(80)], 8000, true);
    riffOnly.set([...'AVI '].map((c) => c.charCodeAt(0)), 8);
    for (const bytes of [riffOnly, new Uint8Array(5)]) {
      await expect(transcription.analyseBassTrack(new File([bytes], 'bass.wav'))).rejects.toThrow(
        'Choose a WAV or MIDI file with an isolated bass track.',
      );
    }
    expect(decoded).toEqual([]);
    expect(worker.posted).toEqual([]);
  });

  it('decodes the kick file alongside, without the WAV check, and adds the duration', async () => {
    const { audio } = fakeAudio({ channels: 2, frames: 400 });
    const { worker, transcription } = client({ audio });
    worker.answer = (request) => ({ id: request.id, result: bassResult });
    const result = await transcription.analyseBassTrack(wavFile([ramp(16000)], 16000), 'dsp', new File(['OggS'], 'kick.ogg'));
    const posted = worker.posted[0]!.message.job as BassJob;
    expect(posted.source).toBe('dsp');
    expect(posted.sampleRate).toBe(8000);
    expect(posted.channels[0]!.length).toBe(8000);
    expect(posted.kickChannels?.map((c) => c.length)).toEqual([400, 400]);
    expect(result).toEqual({ ...bassResult, duration: 1 });
  });

  it('fails when either file fails to decode', async () => {
    const { worker, transcription } = client();
    await expect(
      transcription.analyseBassTrack(wavFile([ramp(800)], 8000), 'stem', new File(['junk'], 'kick.wav')),
    ).rejects.toThrow('Could not decode this file.');
    expect(worker.posted).toEqual([]);
  });
});

describe('analyseTrack', () => {
  it.each([
    [2, 1024],
    [10, 4000],
    [2.5625, 1025],
  ])('a %s-second track gets %s peak bins', (seconds, bins) => {
    expect(peakBinCount(seconds)).toBe(bins);
  });

  it('sends an inspect job with its peak bins and caps the bass peaks at the waveform', async () => {
    const { worker, transcription } = client();
    const left = new Float32Array(16000);
    const right = new Float32Array(16000);
    left[0] = 0.5;
    right[0] = -0.75;
    left[15999] = 0.25;
    worker.answer = (request) => {
      const inspect = request.job as InspectJob;
      const bassPeaks = new Float32Array(inspect.peakBins!).fill(0.5);
      return { id: request.id, result: { kick: null, bassPeaks, bpm: 97 } };
    };
    const file = wavFile([left, right], 8000, 'song.wav');
    const track = await transcription.analyseTrack(file);
    const inspect = worker.posted[0]!.message.job as InspectJob;
    expect([inspect.inspectKick, inspect.peakBins, inspect.channels.length]).toEqual([true, 1024, 2]);
    expect(track.file).toBe(file);
    expect(track.duration).toBe(2);
    expect(track.kick).toBeNull();
    expect(track.bpm).toBe(97);
    expect([track.peaks[0], track.peaks[1], track.peaks[1023]]).toEqual([0.75, 0, 0.25]);
    expect([track.bassPeaks[0], track.bassPeaks[1], track.bassPeaks[1023]]).toEqual([0.5, 0, 0.25]);
  });

  it('leaves out a tempo the worker did not find', async () => {
    const { worker, transcription } = client();
    worker.answer = (request) => ({
      id: request.id,
      result: { kick: null, bassPeaks: new Float32Array((request.job as InspectJob).peakBins!) },
    });
    const track = await transcription.analyseTrack(wavFile([ramp(800)], 8000));
    expect('bpm' in track).toBe(false);
  });
});

import { describe, expect, it } from 'vitest';
import { encodeWav } from '../dsp/wav-writer';
import type { BassJob, InspectJob, TranscribeReply, TranscribeRequest } from './transcribe-messages';
import type { AnalysisAudio } from '../import/decode-for-analysis';
import { fakeAudio, ramp, wavFile } from '../testing/analysis-files';
import { FakeWorker } from '../testing/fake-worker';
import { createTranscriptionClient, peakBinCount, waveformPeaks, waveformPeaksInSlices } from './transcription-client';
import { setLanguage } from '../text/text';

setLanguage('en');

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

describe('the decoded buffers', () => {
  /** `fakeAudio`'s decoder, keeping what it decoded; the client's one-sample probe of it is left out. */
  function keepingAudio() {
    const decoded: AudioBuffer[] = [];
    const Base = fakeAudio().audio.OfflineAudioContext!;
    class Keeping extends Base {
      override async decodeAudioData(bytes: ArrayBuffer): Promise<AudioBuffer> {
        const buffer = await super.decodeAudioData(bytes);
        if (buffer.length > 1) decoded.push(buffer);
        return buffer;
      }
    }
    return { audio: { OfflineAudioContext: Keeping }, decoded };
  }

  const answerEveryJob = (request: TranscribeRequest): TranscribeReply =>
    'peakBins' in request.job
      ? { id: request.id, result: { kick: null, bassPeaks: new Float32Array(request.job.peakBins!) } }
      : { id: request.id, result: { notes: [], kicks: [], analysis: {} as never } };

  it('are given back once a job holds its copies of them', async () => {
    const { audio, decoded } = keepingAudio();
    const { worker, transcription } = client({ audio });
    worker.answer = answerEveryJob;
    const bass = await transcription.analyseBassTrack(wavFile([ramp(800)], 8000), 'stem', wavFile([ramp(400, 0.5)], 8000));
    await transcription.analyseTrack(wavFile([ramp(800), ramp(800, 0.25)], 8000));
    expect(bass.duration).toBe(0.1);
    expect(decoded.map((buffer) => [buffer.numberOfChannels, buffer.getChannelData(0).length])).toEqual([[1, 0], [1, 0], [2, 0]]);
    const [bassJob, songJob] = worker.posted.map((post) => post.message.job);
    expect([...bassJob!.channels, ...(bassJob as BassJob).kickChannels!, ...songJob!.channels]).toEqual([
      ramp(800),
      ramp(400, 0.5),
      ramp(800),
      ramp(800, 0.25),
    ]);
  });
  it('decode a file analysed twice at once only once, and go back once both jobs hold their copies', async () => {
    const { audio, decoded } = keepingAudio();
    const { worker, transcription } = client({ audio });
    worker.answer = answerEveryJob;
    const kick = wavFile([ramp(400, 0.5)], 8000, 'kick.wav');
    await Promise.all([transcription.analyseTrack(kick), transcription.analyseBassTrack(wavFile([ramp(800)], 8000), 'dsp', kick)]);
    expect(decoded.map((buffer) => [buffer.numberOfChannels, buffer.getChannelData(0).length])).toEqual([[1, 0], [1, 0]]);
    const [kickJob, bassJob] = worker.posted.map((post) => post.message.job);
    expect([...kickJob!.channels, ...bassJob!.channels, ...(bassJob as BassJob).kickChannels!]).toEqual([ramp(400, 0.5), ramp(800), ramp(400, 0.5)]);
    // Once done with, the same file is decoded afresh.
    await transcription.analyseTrack(kick);
    expect(decoded).toHaveLength(3);
  });

  /** A kick stem's decode begun from its bytes, and the file made of them. */
  async function kickDecodedAhead() {
    const { audio, decoded } = keepingAudio();
    const { worker, transcription } = client({ audio });
    worker.answer = answerEveryJob;
    const bytes = new Uint8Array(await wavFile([ramp(400, 0.5)], 8000).arrayBuffer());
    const early = transcription.decodeAhead(bytes);
    return { decoded, worker, transcription, early, kick: new File([bytes], 'kick.wav') };
  }

  /** The samples a decoded buffer still holds: 0 once it was given back. */
  const held = (buffer: AudioBuffer) => buffer.getChannelData(0).length;
  /** Lets the page's queued reactions run, among them a release of a decode that has ended. */
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('take a decode begun ahead from the bytes for every analysis begun before its release, one after another', async () => {
    const { decoded, worker, transcription, early, kick } = await kickDecodedAhead();
    await early.ended;
    expect(decoded).toHaveLength(1);
    early.adopt(kick);
    // The first analysis is over before the second begins: the decode is kept for it all the same.
    await transcription.analyseTrack(kick);
    expect(held(decoded[0]!)).toBe(400);
    await transcription.analyseBassTrack(wavFile([ramp(800)], 8000), 'dsp', kick);
    expect(decoded.map(held)).toEqual([400, 0]);
    const [kickJob, bassJob] = worker.posted.map((post) => post.message.job);
    expect([...kickJob!.channels, ...(bassJob as BassJob).kickChannels!]).toEqual([ramp(400, 0.5), ramp(400, 0.5)]);
    // Released with no analysis under way, it goes back at once, and the next analysis decodes afresh.
    early.release();
    await settle();
    expect(decoded.map(held)).toEqual([0, 0]);
    await transcription.analyseTrack(kick);
    expect(decoded).toHaveLength(3);
  });

  it('keep a decode begun ahead while any analysis that took it runs, and give it back when the last one has its copies', async () => {
    // The bass file's own decode waits for a gate, so the bass's transcription holds its use of the
    // kick's decode well after the kick's own analysis is done and the decode's release.
    const { audio, decoded } = keepingAudio();
    const bass = wavFile([ramp(800)], 8000);
    let openGate!: () => void;
    const gate = new Promise<void>((resolve) => (openGate = resolve));
    const Keeping = audio.OfflineAudioContext;
    class Gated extends Keeping {
      override async decodeAudioData(bytes: ArrayBuffer): Promise<AudioBuffer> {
        if (bytes.byteLength === bass.size) await gate;
        return super.decodeAudioData(bytes);
      }
    }
    const { worker, transcription } = client({ audio: { OfflineAudioContext: Gated } });
    worker.answer = answerEveryJob;
    const bytes = new Uint8Array(await wavFile([ramp(400, 0.5)], 8000).arrayBuffer());
    const early = transcription.decodeAhead(bytes);
    const kick = new File([bytes], 'kick.wav');
    early.adopt(kick);
    const transcribed = transcription.analyseBassTrack(bass, 'dsp', kick);
    await transcription.analyseTrack(kick);
    early.release();
    await settle();
    // Two of its three uses are over; the transcription still waits for its bass.
    expect(decoded.map(held)).toEqual([400]);
    expect(worker.posted).toHaveLength(1);
    openGate();
    await transcribed;
    expect(decoded.map(held)).toEqual([0, 0]);
    const [kickJob, bassJob] = worker.posted.map((post) => post.message.job);
    expect([...kickJob!.channels, ...(bassJob as BassJob).kickChannels!]).toEqual([ramp(400, 0.5), ramp(400, 0.5)]);
    // The decode was shared, never made again.
    expect(decoded).toHaveLength(2);
  });

  it.each([
    ['the kick\'s analysis and the transcription begun at once', true],
    ['the transcription alone, released as it begins', false],
  ])('count every analysis of a decode begun ahead as a use, taken as it is called: %s', async (_case, withKick) => {
    const { decoded, transcription, early, kick } = await kickDecodedAhead();
    early.adopt(kick);
    // Released in the turn the analyses are called: the decode waits for them and is never made again.
    const analyses = [
      ...(withKick ? [transcription.analyseTrack(kick)] : []),
      transcription.analyseBassTrack(wavFile([ramp(800)], 8000), 'dsp', kick),
    ];
    early.release();
    await Promise.all(analyses);
    expect(decoded.map(held)).toEqual([0, 0]);
    await transcription.analyseTrack(kick);
    expect(decoded).toHaveLength(3);
  });

  it('give a decode begun ahead back when it is released before any file takes it', async () => {
    const { decoded, early } = await kickDecodedAhead();
    early.release();
    await early.ended;
    await settle();
    expect(decoded.map(held)).toEqual([0]);
  });

  it.each([
    ['reads them where they lie when the decoder leaves them whole', false],
    ['reads a copy when the decoder detaches what it is handed', true],
  ])('a decode begun ahead from kept bytes %s, and the bytes stay whole', async (_case, detaches) => {
    const handed: ArrayBuffer[] = [];
    const Base = fakeAudio().audio.OfflineAudioContext!;
    class Recording extends Base {
      override decodeAudioData(bytes: ArrayBuffer): Promise<AudioBuffer> {
        handed.push(bytes);
        return super.decodeAudioData(detaches ? structuredClone(bytes, { transfer: [bytes] }) : bytes);
      }
    }
    const { worker, transcription } = client({ audio: { OfflineAudioContext: Recording } });
    worker.answer = answerEveryJob;
    const image = await wavFile([ramp(400, 0.5)], 8000).arrayBuffer();
    const bytes = new Uint8Array(image.slice(0));
    const early = transcription.decodeAhead(bytes);
    await early.ended;
    expect(handed.includes(bytes.buffer)).toBe(!detaches);
    expect(bytes).toEqual(new Uint8Array(image));
    const kick = new File([bytes], 'kick.wav');
    early.adopt(kick);
    await transcription.analyseTrack(kick);
    expect(worker.posted[0]!.message.job.channels).toEqual([ramp(400, 0.5)]);
    expect(bytes).toEqual(new Uint8Array(image));
  });

  it('give a decode begun ahead back when the named file is not made of its bytes', async () => {
    const { audio, decoded } = keepingAudio();
    const { worker, transcription } = client({ audio });
    worker.answer = answerEveryJob;
    const early = transcription.decodeAhead(new Uint8Array(await wavFile([ramp(400)], 8000).arrayBuffer()));
    const other = wavFile([ramp(800, 0.25)], 8000);
    early.adopt(other);
    await transcription.analyseTrack(other);
    expect(decoded.map((buffer) => buffer.getChannelData(0).length)).toEqual([0, 0]);
    expect(worker.posted[0]!.message.job.channels).toEqual([ramp(800, 0.25)]);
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

describe('waveformPeaksInSlices', () => {
  it('gives the peaks waveformPeaks gives, over channels of many slices and a last bin of its own', async () => {
    const left = Float32Array.from({ length: 200_003 }, (_, i) => Math.sin(i / 37) * ((i % 5) - 2) / 2);
    const right = Float32Array.from({ length: 200_003 }, (_, i) => -Math.cos(i / 11) / ((i % 7) + 1));
    for (const bins of [1024, 3001]) {
      expect(await waveformPeaksInSlices([left, right], bins)).toEqual(waveformPeaks([left, right], bins));
    }
  });
});

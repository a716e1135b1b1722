// The transcription client in the real engine: the engine's decoder with the client's limits in
// front of it, the worker as a module worker, and the MIDI importer with its reader chunk.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Rolldown } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { midiFile, note, program, tempo, trackName } from '../frontend/testing/midi-test-files';
import { launchApp, repositoryRoot, type RunningApp } from './harness/app';
import { recall, scoreNotes } from '../frontend/testing/note-score';
import { fixtureSong } from './harness/fixtures';
import { bundleChunks } from './harness/page-bundle';

const song = fixtureSong('modern_motion');

function bundle(entry: string, format: 'es' | 'iife'): Promise<Rolldown.OutputChunk[]> {
  return bundleChunks(entry, format, '__velkorTranscription');
}

/** The test files, made from the song's bass with sox (MP3 through the system's LAME library). */
function makeFixtures(folder: string): Record<string, string> {
  const bass = join(song, 'bass.wav');
  const sox = (...args: string[]) => execFileSync('sox', args, { stdio: 'pipe' });
  const path = (name: string) => join(folder, name);
  sox(bass, path('bass.flac'));
  sox(bass, path('bass.ogg'));
  execFileSync('python3', [join(repositoryRoot, 'e2e', 'encode-mp3.py'), bass, path('bass.mp3')], { stdio: 'pipe' });
  sox(bass, path('three.wav'), 'remix', '1', '2', '1');
  sox(join(song, 'mix.wav'), '-b', '16', path('mix44.wav'), 'rate', '44100');
  sox(join(song, 'mix.wav'), '-b', '16', path('mono44.wav'), 'remix', '1', 'rate', '44100');
  sox(bass, path('three.flac'), 'remix', '1', '2', '1');
  // Silence at 1,000 Hz, 8 bits: twelve minutes in 720 kB.
  sox('-n', '-r', '1000', '-b', '8', '-c', '1', path('long.wav'), 'trim', '0', '720.06');
  sox('-n', '-r', '1000', '-b', '8', '-c', '1', path('longest.wav'), 'trim', '0', '720.05');
  const files: Record<string, string> = {};
  for (const name of ['bass.wav', 'kick.wav', 'mix.wav']) files[name] = readFileSync(join(song, name)).toString('base64');
  for (const name of ['bass.flac', 'bass.ogg', 'bass.mp3', 'three.wav', 'three.flac', 'long.wav', 'longest.wav', 'mix44.wav', 'mono44.wav']) {
    files[name] = readFileSync(path(name)).toString('base64');
  }
  return files;
}

interface TruthNote {
  midi: number;
  start: number;
  end: number;
}

const recallOf = (found: TruthNote[], truth: TruthNote[]) => recall(scoreNotes(found, truth));

describe('transcription client in the real engine', () => {
  let app: RunningApp;
  let script: string;
  let workerCode: string;
  let helperCode: string;
  let files: Record<string, string>;
  const folder = mkdtempSync(join(tmpdir(), 'velkor-client-'));
  const truth = (JSON.parse(readFileSync(join(song, 'truth.json'), 'utf8')) as { notes: TruthNote[] }).notes;

  /** Runs `body` with T (the bundled modules), `client` (over a module worker) and `file(name)`. */
  const inPage = <T>(body: string, ...args: unknown[]) =>
    app.run<T>(
      `${script};
       const T = __velkorTranscription;
       T.setLanguage('en');
       const fixtures = arguments[0];
       const file = (name) => new File([Uint8Array.fromBase64(fixtures[name])], name);
       const workerUrl = URL.createObjectURL(new Blob([arguments[1]], { type: 'text/javascript' }));
       const client = T.createTranscriptionClient(() => new Worker(workerUrl, { type: 'module' }), window);
       const helperUrl = URL.createObjectURL(new Blob([arguments[2]], { type: 'text/javascript' }));
       const pooled = (size, url = helperUrl) => T.createTranscriptionClient(
         () => T.startTranscriptionPool(size, () => new Worker(workerUrl, { type: 'module' }), () => new Worker(url, { type: 'module' })),
         window,
       );
       const refusal = (promise) => promise.then(() => 'accepted', (error) => error.message);
       ${body}`,
      files,
      workerCode,
      helperCode,
      ...args,
    );

  beforeAll(async () => {
    files = makeFixtures(folder);
    const [page, worker, helper] = await Promise.all([
      bundle('e2e/transcription-client-entry.ts', 'iife'),
      bundle('frontend/analysis/transcription.worker.ts', 'es'),
      bundle('frontend/analysis/pitch-search.worker.ts', 'es'),
    ]);
    script = page[0]!.code;
    workerCode = worker[0]!.code;
    helperCode = helper[0]!.code;
    app = await launchApp();
  }, 120_000);
  afterAll(async () => {
    await app?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  it('decodes WAV, FLAC, OGG and MP3 at 8,000 Hz and transcribes each', async () => {
    const results = await inPage<Record<string, { rate: number; channels: number; duration: number; notes: TruthNote[] }>>(`
      const out = {};
      for (const name of ['bass.wav', 'bass.flac', 'bass.ogg', 'bass.mp3']) {
        const buffer = await T.decodeForAnalysis(file(name), T.analysisRate, window);
        const result = await client.runTranscribeJob({ ...T.bufferChannels(buffer), source: 'stem' });
        out[name] = { rate: buffer.sampleRate, channels: buffer.numberOfChannels, duration: buffer.duration, notes: result.notes };
      }
      return out;`);
    for (const [name, result] of Object.entries(results)) {
      expect([name, result.rate, result.channels]).toEqual([name, 8000, 2]);
      // MP3 adds its encoder delay and frame padding.
      expect(result.duration).toBeGreaterThan(11.99);
      expect(result.duration).toBeLessThan(name === 'bass.mp3' ? 12.2 : 12.01);
    }
    const wavRecall = recallOf(results['bass.wav']!.notes, truth);
    // The floor the tools' test of this synth-bass line keeps under the shared scoring (19 of 24 here).
    expect(wavRecall).toBeGreaterThanOrEqual(0.7);
    for (const name of ['bass.flac', 'bass.ogg']) expect(recallOf(results[name]!.notes, truth)).toBeGreaterThan(wavRecall - 0.1);
    // The engine's MP3 decoder keeps the encoder's delay (about 70 ms of lead-in): compare its notes
    // at their best shift.
    const shifts = Array.from({ length: 21 }, (_, k) => k * 0.005);
    const mp3 = results['bass.mp3']!.notes;
    const mp3Recall = Math.max(...shifts.map((d) => recallOf(mp3.map((n) => ({ ...n, start: n.start - d })), truth)));
    expect(mp3Recall).toBeGreaterThan(wavRecall - 0.1);
  });

  it('analyses a bass WAV with its kick stem, and a full song with its peaks', async () => {
    const outcome = await inPage<{ notes: number; duration: number; bpm: number | null; bins: number; capped: boolean; kickHits: number }>(`
      const bass = await client.analyseBassTrack(file('bass.wav'), 'stem', file('kick.wav'));
      const song = await client.analyseTrack(file('mix.wav'));
      return {
        notes: bass.notes.length,
        duration: bass.duration,
        bpm: bass.bpm ?? null,
        bins: song.peaks.length,
        capped: song.bassPeaks.length === song.peaks.length && song.bassPeaks.every((p, b) => p <= song.peaks[b]),
        kickHits: song.kick ? song.kick.hits.length : 0,
      };`);
    expect(outcome.notes).toBeGreaterThan(0.8 * truth.length);
    expect(outcome.duration).toBeCloseTo(12, 2);
    expect(outcome.bpm).toBe(120);
    expect(outcome.bins).toBe(4800);
    expect(outcome.capped).toBe(true);
    expect(outcome.kickHits).toBeGreaterThan(0);
  });

  it('gives the same notes and analysis with the pitch search spread over a pool of workers', async () => {
    const outcome = await inPage<{ one: string; four: string; notes: number; deafNotes: number }>(`
      // Helpers that hear no pitch anywhere: their ranges lose their notes, which shows they are asked.
      const deaf = URL.createObjectURL(new Blob([\`
        onmessage = (start) => {
          const port = start.data.pitchPort;
          port.onmessage = ({ data }) => port.postMessage({
            id: data.id, pitch: new Int16Array(data.to - data.from), confidence: new Float32Array(data.to - data.from),
          });
          port.postMessage({ ready: true });
        };\`], { type: 'text/javascript' }));
      const four = pooled(4);
      const deafFour = pooled(4, deaf);
      // The helpers say they are listening before the first job.
      await new Promise((resolve) => setTimeout(resolve, 500));
      const one = [];
      const spread = [];
      for (const source of ['stem', 'dsp']) {
        one.push(await client.analyseBassTrack(file('bass.wav'), source, file('kick.wav')));
        spread.push(await four.analyseBassTrack(file('bass.wav'), source, file('kick.wav')));
      }
      const deafNotes = (await deafFour.analyseBassTrack(file('bass.wav'), 'stem', file('kick.wav'))).notes.length;
      return { one: JSON.stringify(one), four: JSON.stringify(spread), notes: one[0].notes.length, deafNotes };`);
    expect(outcome.notes).toBeGreaterThan(0.8 * truth.length);
    expect(outcome.four).toBe(outcome.one);
    expect(outcome.deafNotes).toBeLessThan(0.5 * outcome.notes);
  });

  it('fails the analysis a pitch helper dies in with the analysis error, and analyses the next file without it', async () => {
    const outcome = await inPage<{ first: string; second: number; alone: number }>(`
      // A helper that says it listens and then dies on its first range, as one out of memory does.
      const dying = URL.createObjectURL(new Blob([\`
        onmessage = (start) => {
          const port = start.data.pitchPort;
          port.onmessage = () => { throw new Error('out of memory'); };
          port.postMessage({ ready: true });
        };\`], { type: 'text/javascript' }));
      const two = pooled(2, dying);
      await new Promise((resolve) => setTimeout(resolve, 500));
      const hung = new Promise((resolve) => setTimeout(() => resolve('still busy after 20 s'), 20000));
      const first = await Promise.race([refusal(two.analyseBassTrack(file('bass.wav'), 'stem', file('kick.wav'))), hung]);
      const second = (await two.analyseBassTrack(file('bass.wav'), 'stem', file('kick.wav'))).notes.length;
      const alone = (await client.analyseBassTrack(file('bass.wav'), 'stem', file('kick.wav'))).notes.length;
      return { first, second, alone };`);
    expect(outcome.first).toBe('Audio processing failed.');
    expect(outcome.second).toBe(outcome.alone);
    expect(outcome.alone).toBeGreaterThan(0.8 * truth.length);
  });

  it('answers the three requests of a separation with the one-worker results while they overlap in a pool', async () => {
    const outcome = await inPage<{ one: string; four: string }>(`
      const four = pooled(4);
      await new Promise((resolve) => setTimeout(resolve, 500));
      const strip = (track) => ({ ...track, file: undefined });
      const one = [
        strip(await client.analyseTrack(file('kick.wav'))),
        await client.analyseBassTrack(file('bass.wav'), 'dsp', file('kick.wav')),
        strip(await client.analyseTrack(file('mix.wav'))),
      ];
      // As the separate-bass flow asks them: all at once, the kick stem first.
      const spread = await Promise.all([
        four.analyseTrack(file('kick.wav')).then(strip),
        four.analyseBassTrack(file('bass.wav'), 'dsp', file('kick.wav')),
        four.analyseTrack(file('mix.wav')).then(strip),
      ]);
      const text = (value) => JSON.stringify(value, (key, v) => (ArrayBuffer.isView(v) ? Array.from(v) : v));
      return { one: text(one), four: text(spread) };`);
    expect(outcome.four).toBe(outcome.one);
  });

  it('gives back the bytes it decoded, and the samples of a decoded buffer once a job has its copies', async () => {
    const outcome = await inPage<{ read: number[]; frames: number; rate: number; released: number; notes: number }>(`
      const read = [];
      const bass = file('bass.wav');
      const arrayBuffer = bass.arrayBuffer.bind(bass);
      bass.arrayBuffer = async () => read[read.push(await arrayBuffer()) - 1];
      const buffer = await T.decodeForAnalysis(bass, T.analysisRate, window);
      const job = { ...T.bufferChannels(buffer), source: 'stem' };
      T.releaseAudioBuffer(buffer);
      const { notes } = await client.runTranscribeJob(job);
      return {
        read: read.map((bytes) => bytes.byteLength),
        frames: buffer.length,
        rate: buffer.sampleRate,
        released: buffer.getChannelData(0).length + buffer.getChannelData(1).length,
        notes: notes.length,
      };`);
    expect(outcome.read).toEqual([0]);
    // The buffer keeps its shape; only its samples are gone.
    expect([outcome.frames, outcome.rate, outcome.released]).toEqual([96_000, 8000, 0]);
    expect(outcome.notes).toBeGreaterThan(0.8 * truth.length);
  });

  it('decodes a stem ahead from the bytes it keeps, leaving them whole, into the analysis of its file', async () => {
    const outcome = await inPage<{ keeps: boolean; whole: boolean; same: boolean }>(`
      const image = Uint8Array.fromBase64(fixtures['kick.wav']);
      const bytes = image.slice();
      const early = client.decodeAhead(bytes);
      await early.ended;
      const kick = new File([bytes], 'kick.wav');
      early.adopt(kick);
      const ahead = await client.analyseTrack(kick);
      const afresh = await client.analyseTrack(kick);
      const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
      return {
        keeps: T.decoderKeepsBytes(window),
        whole: same(bytes, image),
        same: same(ahead.peaks, afresh.peaks) && same(ahead.bassPeaks, afresh.bassPeaks) &&
          JSON.stringify([ahead.duration, ahead.kick, ahead.bpm]) === JSON.stringify([afresh.duration, afresh.kick, afresh.bpm]),
      };`);
    // This engine's decoder only reads what it is handed, so the stem's own bytes are decoded.
    expect(outcome).toEqual({ keeps: true, whole: true, same: true });
  });

  it("reads a 16-bit WAV at its own rate into exactly the engine decoder's samples", async () => {
    const outcome = await inPage<Array<[string, number, number, number]>>(`
      // The engine's decoder alone: a context that offers no buffers of its own.
      const decoderOnly = {
        OfflineAudioContext: function (channels, length, rate) {
          const context = new OfflineAudioContext(channels, length, rate);
          return { decodeAudioData: (bytes) => context.decodeAudioData(bytes) };
        },
      };
      const compared = [];
      for (const [name, rate] of [['mix44.wav', 44100], ['mono44.wav', 44100], ['mix.wav', 22050]]) {
        const own = await T.decodeForAnalysis(file(name), rate, window);
        const decoded = await T.decodeForAnalysis(file(name), rate, decoderOnly);
        let differing = decoded.numberOfChannels === own.numberOfChannels && decoded.length === own.length ? 0 : -1;
        for (let c = 0; differing >= 0 && c < own.numberOfChannels; c++) {
          const a = own.getChannelData(c);
          const b = decoded.getChannelData(c);
          for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) differing++;
        }
        compared.push([name, own.numberOfChannels, own.length, differing]);
      }
      return compared;`);
    expect(outcome).toEqual([
      ['mix44.wav', 2, 529_200, 0],
      ['mono44.wav', 1, 529_200, 0],
      ['mix.wav', 2, 264_600, 0],
    ]);
  });

  it('refuses three-channel WAV and FLAC files without taking the page down', async () => {
    const outcome = await inPage<{ refusals: string[]; sameDocument: boolean; stillRuns: string }>(`
      window.__velkorMarker = 'before';
      const refusals = [
        await refusal(T.decodeForAnalysis(file('three.wav'), 8000, window)),
        await refusal(T.decodeForAnalysis(file('three.flac'), 8000, window)),
        await refusal(client.analyseBassTrack(file('three.wav'))),
      ];
      const stillRuns = await refusal(client.analyseTrack(file('bass.flac')));
      return { refusals, sameDocument: window.__velkorMarker === 'before', stillRuns };`);
    expect(outcome).toEqual({
      refusals: Array(3).fill('Choose a mono or stereo track.'),
      sameDocument: true,
      stillRuns: 'accepted',
    });
  });

  it('refuses a track of 720.06 s and accepts one of 720.05 s', async () => {
    const outcome = await inPage<{ long: string; longest: number }>(`
      const long = await refusal(T.decodeForAnalysis(file('long.wav'), 8000, window));
      const longest = (await T.decodeForAnalysis(file('longest.wav'), 8000, window)).length;
      return { long, longest };`);
    expect(outcome.long).toBe('Choose a track up to 12 minutes long.');
    // The engine's resampler leaves a few frames off the end.
    expect(outcome.longest).toBeGreaterThan(5_760_390);
    expect(outcome.longest).toBeLessThanOrEqual(5_760_400);
  });

  it('imports a MIDI bass line', async () => {
    const midi = midiFile([
      [tempo(0, 120), program(0, 0), ...note(0, 1920, 60), ...note(0, 1920, 64)],
      [trackName('Bass'), program(0, 33, 1), ...note(0, 480, 28, 1), ...note(480, 240, 31, 1), ...note(720, 240, 33, 1)],
      [tempo(960, 60)],
    ]);
    const line = await inPage<{ notes: TruthNote[]; duration: number; bpm: number | null }>(`
      const line = await T.importMidiBassline(new Blob([Uint8Array.fromBase64(arguments[3])]));
      return { notes: line.notes, duration: line.duration, bpm: line.bpm ?? null };`, Buffer.from(midi).toString('base64'));
    expect(line).toEqual({
      notes: [
        { midi: 28, start: 0, end: 0.5 },
        { midi: 31, start: 0.5, end: 0.75 },
        { midi: 33, start: 0.75, end: 1 },
      ],
      duration: 1,
      bpm: 120,
    });
  });

  it('ships the MIDI reader as a chunk of its own, loaded on demand', async () => {
    const chunks = await bundle('frontend/import/midi-bassline.ts', 'es');
    const reader = chunks.filter((chunk) => chunk.isDynamicEntry);
    expect(reader).toHaveLength(1);
    expect(reader[0]!.code).toContain('acoustic grand piano');
    expect(chunks.find((chunk) => chunk.isEntry)!.code).not.toContain('acoustic grand piano');
  });
});

import { describe, expect, it } from 'vitest';
import { encodeWavFloat32 } from '../dsp/wav-writer';
import { FakeAudioBuffer } from '../testing/fake-audio';
import { pageHeldFiles } from '../testing/held-files';
import {
  planeFrames as frames,
  planesAsAsked,
  separationPlanes as planes,
  separationRate as rate,
} from '../testing/separation-planes';
import type { SeparationOptions, SeparationResult } from './native-separation';
import { separateIntoStems, type StemDecode } from './separate-into-stems';

const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

interface Harness {
  controller: AbortController;
  /** The files each analysis was begun with, in order: 'transcribe' gets the bass and the kick. */
  begun: Array<[string, File]>;
  /** The planes the engine was given arrays for. */
  storedPlanes: number[];
  /** When false, the engine keeps planes of its own, as one that ignores `planeStorage`. */
  honoursStorage: boolean;
  duringSeparation: (options: SeparationOptions) => void;
  separationFailure?: unknown;
  onPlanes?: (result: SeparationResult) => void;
  failFileMaking?: boolean;
  decoded: AudioBuffer[];
  results: SeparationResult[];
  separated: number;
  /**
   * Decodes begun ahead: a copy of the bytes as they were handed, how many others had ended by
   * then, the file that adopted it (and whether before any analysis of it began), and how many
   * analyses of that file had begun when it was released.
   */
  ahead: Array<{
    bytes: Uint8Array;
    endedBefore: number;
    ended?: boolean;
    file?: File;
    adoptedBeforeAnalysis?: boolean;
    beganBeforeRelease?: number;
  }>;
}

function harness(): Harness {
  const h: Harness = {
    controller: new AbortController(),
    begun: [],
    storedPlanes: [],
    honoursStorage: true,
    duringSeparation: () => {},
    decoded: [],
    results: [],
    separated: 0,
    ahead: [],
  };
  return h;
}

function run(h: Harness) {
  const beganWith = (file: File) => h.begun.filter(([, f]) => f === file).length;
  return separateIntoStems(
    new Blob(['song']),
    { mode: 'dsp', signal: h.controller.signal, onProgress: () => {}, onSeparated: () => h.separated++ },
    {
      decode: async (_file, decodeRate) => {
        expect(decodeRate).toBe(rate);
        return h.decoded[h.decoded.push(new FakeAudioBuffer(2, frames, rate) as unknown as AudioBuffer) - 1]!;
      },
      createEngine: () => ({
        async separate(_buffer, options) {
          h.duringSeparation(options);
          options.signal?.throwIfAborted();
          if (h.separationFailure !== undefined) throw h.separationFailure;
          const result = planesAsAsked(options, h.storedPlanes, h.honoursStorage);
          h.results.push(result);
          h.onPlanes?.(result);
          return result;
        },
      }),
      decodeAhead: (bytes): StemDecode => {
        const entry: Harness['ahead'][number] = { bytes: bytes.slice(), endedBefore: h.ahead.filter((e) => e.ended).length };
        h.ahead.push(entry);
        return {
          // A decode takes a few of the page's turns.
          ended: turn()
            .then(turn)
            .then(turn)
            .then(() => void (entry.ended = true)),
          adopt: (file) => Object.assign(entry, { file, adoptedBeforeAnalysis: beganWith(file as File) === 0 }),
          release: () => void (entry.beganBeforeRelease ??= entry.file ? beganWith(entry.file) : 0),
        };
      },
      files: {
        heldFile: pageHeldFiles.heldFile,
        heldFileInSlices: async (...args) => {
          if (h.failFileMaking) throw new Error('no room for the file');
          return pageHeldFiles.heldFileInSlices(...args);
        },
      },
      nextTurn: turn,
    },
    {
      transcribe: async (bass, kick) => {
        h.begun.push(['transcribe', bass], ['transcribe', kick]);
        return 'guide';
      },
      analyse: async (file) => {
        h.begun.push(['analyse', file]);
        return `track of ${file.name}`;
      },
    },
  );
}

const expectedImages = () => {
  const expected = planes();
  return {
    'bass.wav': encodeWavFloat32([expected.bassMono], rate),
    'kick.wav': encodeWavFloat32([expected.kickMono], rate),
    'no_bass.wav': encodeWavFloat32([expected.noBassLeft, expected.noBassRight], rate),
  };
};

describe('separateIntoStems', () => {
  it.each([
    ['read into the stems\' images', true, [0, 1, 2, 3]],
    ['kept by an engine of its own', false, []],
  ])('makes each stem byte for byte the float WAV of its planes, %s', async (_case, honours, stored) => {
    const h = harness();
    h.honoursStorage = honours;
    const work = await run(h);
    expect(h.separated).toBe(1);
    expect(await work.guide).toBe('guide');
    expect([await work.kick, await work.accompaniment]).toEqual(['track of kick.wav', 'track of no_bass.wav']);
    // Each stem goes to its analysis as soon as it exists: the bass's transcription with the kick,
    // the kick's analysis, then the backing's analysis.
    expect(h.begun.map(([analysis, f]) => [analysis, f.name, f.type, f.size])).toEqual([
      ['transcribe', 'bass.wav', 'audio/wav', 44 + 4 * frames],
      ['transcribe', 'kick.wav', 'audio/wav', 44 + 4 * frames],
      ['analyse', 'kick.wav', 'audio/wav', 44 + 4 * frames],
      ['analyse', 'no_bass.wav', 'audio/wav', 44 + 8 * frames],
    ]);
    expect(work.bass).toBe(h.begun[0]![1]);
    expect(h.begun[1]![1]).toBe(h.begun[2]![1]);
    // Every plane went into its stem's image, the backing's two into the halves of its one.
    expect(h.storedPlanes).toEqual(stored);
    if (honours) {
      const { noBassLeft, noBassRight } = h.results[0]!;
      expect(noBassRight.buffer).toBe(noBassLeft.buffer);
      expect([noBassLeft.byteOffset, noBassRight.byteOffset, noBassLeft.buffer.byteLength]).toEqual([44, 44 + 4 * frames, 44 + 8 * frames]);
    }
    // Read whole and through the blob, each stem is byte for byte its planes' float WAV.
    const images = expectedImages();
    for (const [, stem] of h.begun) {
      const image = images[stem.name as keyof typeof images];
      for (const bytes of [await stem.arrayBuffer(), await new Blob([stem]).arrayBuffer()]) {
        expect(Buffer.compare(new Uint8Array(bytes), image), stem.name).toBe(0);
      }
    }
  });

  it('begins every stem\'s decode from its whole bytes before its file exists, and releases it once its last analysis has begun', async () => {
    const h = harness();
    await run(h);
    // The file took its decode before any analysis of it; the kick's serves both of its analyses.
    // The backing's began only once the other two had ended, so the three never run at once.
    expect(
      h.ahead.map(({ file, adoptedBeforeAnalysis, endedBefore, beganBeforeRelease }) => [
        file?.name,
        adoptedBeforeAnalysis,
        endedBefore,
        beganBeforeRelease,
      ]),
    ).toEqual([
      ['kick.wav', true, 0, 2],
      ['bass.wav', true, 0, 1],
      ['no_bass.wav', true, 2, 1],
    ]);
    for (const { bytes, file } of h.ahead) {
      expect(Buffer.from(bytes).equals(new Uint8Array(await file!.arrayBuffer())), file!.name).toBe(true);
    }
  });

  it('releases every decode begun ahead when a stem\'s file cannot be made, and begins no analysis', async () => {
    const h = harness();
    h.failFileMaking = true;
    await expect(run(h)).rejects.toThrow('no room for the file');
    expect(h.ahead.map((entry) => [entry.file, entry.beganBeforeRelease])).toEqual([
      [undefined, 0],
      [undefined, 0],
    ]);
    expect(h.begun).toEqual([]);
  });

  it.each<[string, (h: Harness) => void, number[]]>([
    // Every plane is in its stem's image and stays with it.
    ['a run that ends', () => {}, [frames, frames, frames, frames]],
    ['a run cancelled as its planes arrive', (h) => void (h.onPlanes = () => h.controller.abort()), [0, 0, 0, 0]],
    ['a failed separation', (h) => void (h.separationFailure = 'Not enough memory for input'), []],
  ])('%s gives back the decoded song and the planes no stem keeps', async (_case, arrange, lengths) => {
    const h = harness();
    arrange(h);
    h.duringSeparation = () => {
      // The engine reads the song until it answers: only then may it go.
      expect(h.decoded[0]!.getChannelData(0).length).toBe(frames);
    };
    await run(h).catch(() => undefined);
    const song = h.decoded[0]!;
    expect([song.getChannelData(0).length, song.getChannelData(1).length]).toEqual([0, 0]);
    expect(h.results.flatMap((r) => [r.bassMono, r.noBassLeft, r.noBassRight, r.kickMono].map((p) => p.length))).toEqual(lengths);
  });

  it('a run cancelled as its planes arrive makes no stem and says it was aborted', async () => {
    const h = harness();
    h.onPlanes = () => h.controller.abort();
    await expect(run(h)).rejects.toMatchObject({ name: 'AbortError' });
    expect([h.separated, h.begun.length, h.ahead.length]).toEqual([0, 0, 0]);
  });
});

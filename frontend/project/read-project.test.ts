import { describe, expect, it } from 'vitest';
import { headerDefects } from '../testing/project-defects';
import { maxProjectHeaderBytes, type LoadedProject } from './project-document';
import { readProject } from './read-project';
import {
  candidate,
  container,
  containerBytes,
  validDocument,
  validFiles,
  validHeader,
  validPayloads,
} from '../testing/project-test-data';
import { writeProject } from './write-project';

type Json = Record<string, any>;

const readError = 'Could not read the VEL-KOR project.';

async function bytes(blob: Blob): Promise<number[]> {
  return [...new Uint8Array(await blob.arrayBuffer())];
}

function withHeader(mutate: (header: Json) => void, payloads = validPayloads()): Blob {
  const header = validHeader();
  mutate(header);
  return container(header, payloads);
}

function documentOf(project: LoadedProject): Omit<LoadedProject, 'files'> {
  const { files: _files, ...document } = project;
  return document;
}

describe('readProject', () => {
  it('reads back what the writer wrote, files byte for byte', async () => {
    const files = validFiles();
    const project = await readProject(writeProject(validDocument(), files));

    expect(documentOf(project)).toEqual(validDocument());
    expect(Object.keys(project.files)).toEqual(['mix', 'bass']);
    for (const id of ['mix', 'bass'] as const) {
      expect(project.files[id]!.name).toBe(files[id]!.name);
      expect(project.files[id]!.type).toBe(files[id]!.type);
      expect(await bytes(project.files[id]!)).toEqual(await bytes(files[id]!));
    }
  });

  it('writes the header keys in assembly order with the tracks last', async () => {
    const blob = writeProject(validDocument(), validFiles());
    const all = new Uint8Array(await blob.arrayBuffer());
    const length = new DataView(all.buffer).getUint32(8, true);
    const text = new TextDecoder().decode(all.subarray(12, 12 + length));
    expect(new TextDecoder().decode(all.subarray(0, 8))).toBe('VELKOR1\n');
    expect(blob.type).toBe('application/octet-stream');
    expect(Object.keys(JSON.parse(text))).toEqual([...Object.keys(validDocument()), 'tracks']);
    expect(text).not.toMatch(/\s/);
    expect(all.length).toBe(12 + length + 50 + 20);
  });

  it.each(headerDefects)('refuses a file with $name', async ({ mutate }) => {
    await expect(readProject(withHeader(mutate))).rejects.toThrow(readError);
  });

  const good = containerBytes(JSON.stringify(validHeader()), validPayloads());
  const withLength = (length: number, data = good) => {
    const copy = data.slice();
    new DataView(copy.buffer).setUint32(8, length, true);
    return copy;
  };
  const headerLength = new DataView(good.buffer).getUint32(8, true);
  const byteDefects: [string, () => Uint8Array<ArrayBuffer>][] = [
    ['no bytes', () => new Uint8Array()],
    ['only 11 bytes', () => good.slice(0, 11)],
    ['another magic', () => Object.assign(good.slice(), { 6: 0x32 })],
    ['a carriage return in the magic', () => Object.assign(good.slice(), { 7: 0x0d })],
    ['a header length of 0', () => withLength(0)],
    ['a header length beyond the file', () => withLength(good.length)],
    ['a header but no payload', () => containerBytes(JSON.stringify(validHeader()), [])],
    ['a payload one byte short', () => good.slice(0, good.length - 1)],
    ['a stray byte at the end', () => Uint8Array.from([...good, 0])],
    ['a header length one too short', () => withLength(headerLength - 1)],
    ['broken JSON', () => containerBytes('{"duration":', [new Uint8Array(70)])],
    ['a JSON array', () => containerBytes('[1,2]', [new Uint8Array(70)])],
    ['JSON null', () => containerBytes('null', [new Uint8Array(70)])],
  ];
  it.each(byteDefects)('refuses a file with %s', async (_name, make) => {
    await expect(readProject(new Blob([make()]))).rejects.toThrow(readError);
  });

  it('refuses a header length over 16 MiB before reading it', async () => {
    const file = new Blob([withLength(maxProjectHeaderBytes + 1, good), new Uint8Array(maxProjectHeaderBytes)]);
    await expect(readProject(file)).rejects.toThrow(readError);
  });

  it('accepts a header of exactly 16 MiB', async () => {
    const text = JSON.stringify(validHeader());
    const padded = text + ' '.repeat(maxProjectHeaderBytes - text.length);
    const project = await readProject(new Blob([containerBytes(padded, validPayloads())]));
    expect(project.duration).toBe(200);
    // Parsing 16 MiB of JSON takes seconds on a busy machine.
  }, 60_000);

  it('skips a byte-order mark and keeps names in any script', async () => {
    const header = validHeader();
    header.tracks[0].name = 'Żółć — 曲.wav';
    const text = '\ufeff' + JSON.stringify(header);
    const project = await readProject(new Blob([containerBytes(text, validPayloads())]));
    expect(project.files.mix!.name).toBe('Żółć — 曲.wav');
  });

  it('repairs time, stem duration, mixer and kick reduction', async () => {
    const project = await readProject(
      withHeader((h) => {
        h.time = 300;
        h.mixer = { ...h.mixer, input: false, solo: 'input', extra: 1 };
        h.bassKickReduced = 'true';
      }),
    );
    expect(project.time).toBe(200);
    expect(project.mixer).toEqual({
      backing: false,
      bass: true,
      input: true,
      backingReduced: true,
      kickMuted: false,
      kickTrim: -24,
      backingTrim: 9,
      bassTrim: 0,
      inputTrim: -3,
    });
    expect(project.bassKickReduced).toBe(false);
  });

  it.each([
    ['over the longest project', 800],
    ['null', null],
    ['text', '100'],
  ])('drops a stem duration that is %s and checks candidates against the duration', async (_name, value) => {
    const project = await readProject(withHeader((h) => (h.stemDuration = value)));
    expect(project).not.toHaveProperty('stemDuration');

    const late = (h: Json) => {
      h.stemDuration = value;
      h.noteFilter.analysis.candidates.push(candidate(40, 199, 200.5));
    };
    await expect(readProject(withHeader(late))).rejects.toThrow(readError);
  });

  it('checks candidates against a kept stem duration instead of the duration', async () => {
    const project = await readProject(
      withHeader((h) => {
        h.stemDuration = 300;
        h.noteFilter.analysis.candidates.push(candidate(40, 199, 250));
      }),
    );
    expect(project.stemDuration).toBe(300);
  });

  it('drops a stem duration when there is no bass track', async () => {
    const project = await readProject(
      withHeader((h) => {
        delete h.noteFilter;
        h.tracks = [h.tracks[0]];
      }, validPayloads().slice(0, 1)),
    );
    expect(project).not.toHaveProperty('stemDuration');
    expect(project.files).toEqual({ mix: expect.any(File) });
  });

  it('keeps a backing or bass solo', async () => {
    const project = await readProject(withHeader((h) => (h.mixer.solo = 'backing')));
    expect(project.mixer.solo).toBe('backing');
  });

  it.each<[string, (h: Json) => void]>([
    ['the longest duration', (h) => (h.duration = 720.05)],
    ['a note ending 2 ms after the end', (h) => h.notes.push({ midi: 40, start: 199, end: 200.002 })],
    ['touching notes', (h) => (h.notes[2].start = 1.25)],
    ['a loop of exactly 0.1 s', (h) => (h.loop = { start: 1.1, end: 1.2, enabled: false })],
    ['a grid anchor 2 ms after the end', (h) => (h.grid.anchorTime = 200.002)],
    ['unknown keys everywhere', (h) => Object.assign(h, { future: [1] }, { mixer: { ...h.mixer, pan: 3 } })],
    ['an unknown key in a track entry', (h) => (h.tracks[0].checksum = 'abc')],
    ['no optional keys', (h) => ['bpm', 'grid', 'loop', 'stemDuration', 'bassKickReduced', 'noteFilter'].forEach((k) => delete h[k])],
    ['empty notes and kicks', (h) => ((h.notes = []), (h.bassKicks = []))],
    ['10,001 removed and 10,001 inserted edits', (h) => {
      h.noteFilter.edits.removed = Array(10_001).fill({ midi: 40, start: 1, end: 2 });
      h.noteFilter.edits.inserted = Array.from({ length: 10_001 }, (_, i) => ({ midi: 40, start: i * 0.01, end: i * 0.01 + 0.005 }));
    }],
    ['an empty file name and type', (h) => ((h.tracks[0].name = ''), (h.tracks[0].type = ''))],
    ['the "ai" source without optional levels', (h) => {
      const a = h.noteFilter.analysis;
      a.source = 'ai';
      delete a.kickRef;
      delete a.kickMidi;
      delete a.suggestedMaxMidi;
      delete a.candidates[0].sectionDb;
    }],
  ])('accepts %s', async (_name, mutate) => {
    await expect(readProject(withHeader(mutate))).resolves.toBeTruthy();
  });

  // A note keeps its unknown keys; one holding arrays within arrays makes the document as deep as
  // asked (the header, the notes, a note and its key make four levels). Written by hand: the test's
  // own JSON.stringify gives up long before 5,000 levels.
  const nested = (levels: number) => {
    const text = JSON.stringify(validHeader()).replace('"notes":[{', `"notes":[{"future":${'['.repeat(levels - 3)}${']'.repeat(levels - 3)},`);
    return new Blob([containerBytes(text, validPayloads())]);
  };

  it('reads a document nested 256 levels deep, which can be written again', async () => {
    const project = await readProject(nested(256));
    expect(() => writeProject(documentOf(project), validFiles())).not.toThrow();
  });

  it.each([257, 5000])('refuses a document nested %i levels deep', async (levels) => {
    await expect(readProject(nested(levels))).rejects.toThrow(readError);
  });

  it('accepts tracks in any order and cuts payloads in that order', async () => {
    const kick = Uint8Array.from([9, 8, 7]);
    const mix = Uint8Array.from([1, 2, 3, 4]);
    const project = await readProject(
      withHeader(
        (h) => {
          delete h.noteFilter;
          h.tracks = [
            { id: 'kick', size: 3, name: 'kick.wav', type: '' },
            { id: 'mix', size: 4, name: 'song.mp3', type: 'audio/mpeg' },
          ];
        },
        [kick, mix],
      ),
    );
    expect(await bytes(project.files.kick!)).toEqual([9, 8, 7]);
    expect(await bytes(project.files.mix!)).toEqual([1, 2, 3, 4]);
  });

  it('accepts a twelve-minute analysis with 24,000 candidates', async () => {
    const candidates = Array.from({ length: 24_000 }, (_, i) => candidate(28 + (i % 37), i * 0.03, i * 0.03 + 0.02));
    const project = await readProject(
      withHeader((h) => {
        h.duration = 720;
        h.stemDuration = 720;
        h.noteFilter.analysis.candidates = candidates;
      }),
    );
    expect(project.noteFilter!.analysis.candidates).toHaveLength(24_000);
  });

  it('refuses more candidates than twelve minutes of 10 ms frames can hold', async () => {
    const candidates = Array.from({ length: 72_006 }, (_, i) => candidate(40, i * 0.005, i * 0.005 + 0.004));
    const file = withHeader((h) => {
      h.duration = 720;
      h.stemDuration = 720;
      h.noteFilter.analysis.candidates = candidates;
    });
    await expect(readProject(file)).rejects.toThrow(readError);
  });
});

import { describe, expect, it } from 'vitest';
import { headerDefects } from '../testing/project-defects';
import type { ProjectDocument, ProjectFiles } from './project-document';
import { readProject } from './read-project';
import { bytesOf, container, validDocument, validFiles, validHeader } from '../testing/project-test-data';
import { ProjectWriteError, writeProject } from './write-project';

type Json = Record<string, any>;

function documentFrom(header: Json): ProjectDocument {
  const { tracks: _tracks, ...document } = header;
  return document as ProjectDocument;
}

async function bytes(blob: Blob): Promise<number[]> {
  return [...new Uint8Array(await blob.arrayBuffer())];
}

describe('writeProject', () => {
  it.each(headerDefects.filter((defect) => !defect.tracks))('never writes a document with $name', ({ mutate }) => {
    const header = validHeader();
    mutate(header);
    expect(() => writeProject(documentFrom(header), validFiles())).toThrow(ProjectWriteError);
  });

  it('names the broken key in the message', () => {
    const document = { ...validDocument(), duration: Number.NaN };
    expect(() => writeProject(document, validFiles())).toThrow(
      'Could not save the VEL-KOR project: invalid value "duration".',
    );
  });

  it('refuses a project without any track', () => {
    expect(() => writeProject(validDocument(), {})).toThrow('The project has no audio track to save.');
  });

  it.each<[string, ProjectFiles]>([
    ['an empty track file', { mix: new File([], 'empty.wav'), bass: validFiles().bass! }],
    ['a note filter but no bass track', { mix: validFiles().mix! }],
  ])('refuses %s', (_name, files) => {
    expect(() => writeProject(validDocument(), files)).toThrow(ProjectWriteError);
  });

  it('refuses a header over 16 MiB', () => {
    const files = { mix: new File([bytesOf(4, 0)], 'x'.repeat(16_777_216), { type: '' }) };
    const document = { ...validDocument() };
    delete document.noteFilter;
    expect(() => writeProject(document, files)).toThrow(/invalid value "header"/);
  });

  it.each<[string, (h: Json) => void]>([
    ['time past the end', (h) => (h.time = 250)],
    ['an input solo and an unmuted input', (h) => ((h.mixer.solo = 'input'), (h.mixer.input = false))],
    ['a stem duration over the limit', (h) => (h.stemDuration = 900)],
    ['kick reduction that is not a boolean', (h) => (h.bassKickReduced = 1)],
    ['values that need every digit', (h) => ((h.time = 0.1 + 0.2), (h.notes[0].end = 1 / 3))],
  ])('writes %s so that it reads back like the same file built by hand', async (_name, mutate) => {
    const header = validHeader();
    mutate(header);
    const written = await readProject(writeProject(documentFrom(header), validFiles()));
    const built = await readProject(container(header));
    const { files: _a, ...writtenDocument } = written;
    const { files: _b, ...builtDocument } = built;
    expect(writtenDocument).toEqual(builtDocument);
  });

  it('writes a loaded project back to the same bytes', async () => {
    const first = writeProject(validDocument(), validFiles());
    const loaded = await readProject(first);
    expect(await bytes(writeProject(loaded, loaded.files))).toEqual(await bytes(first));
  });

  it('keeps the stored order of payloads fixed whatever the order of the files', async () => {
    const files = validFiles();
    const reordered: ProjectFiles = { kick: new File([bytesOf(3, 5)], 'kick.wav'), bass: files.bass!, mix: files.mix! };
    const loaded = await readProject(writeProject(validDocument(), reordered));
    expect(Object.keys(loaded.files)).toEqual(['mix', 'bass', 'kick']);
    expect(await bytes(loaded.files.kick!)).toEqual([...bytesOf(3, 5)]);
  });
});

import { describe, expect, it } from 'vitest';
import { heldBytes, heldConcat, heldFile, heldFileInSlices, holdBytes, readRange } from './held-bytes';
import type { Invoke } from '../bridge/invoke';
import { fileChunkBytes, forEachSlice, readPickedFile } from './host-files';
import { readProject } from './read-project';
import { validDocument } from '../testing/project-test-data';
import { writeProject } from './write-project';

function pattern(length: number, seed: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 31 + seed) & 0xff;
  return bytes;
}

/** A blob of parts of awkward sizes, once held and once as a plain blob. */
function blobs() {
  const parts = [pattern(12, 1), pattern(fileChunkBytes - 5, 2), pattern(3, 3), pattern(fileChunkBytes + 9, 4)];
  return { held: holdBytes(new Blob(parts), parts), plain: new Blob(parts) };
}

async function slicesOf(blob: Blob): Promise<Array<{ offset: number; bytes: number[] }>> {
  const seen: Array<{ offset: number; bytes: number[] }> = [];
  await forEachSlice(blob, (bytes, offset) => {
    seen.push({ offset, bytes: Array.from(bytes) });
  });
  return seen;
}

describe('held bytes', () => {
  it('a file made in slices holds its bytes, and its blob and its whole read give them back', async () => {
    const bytes = new Uint8Array(2 * 1048576 + 5).map((_, i) => (i * 7) % 251);
    const same = (buffer: ArrayBuffer) => Buffer.from(buffer).equals(Buffer.from(bytes.buffer));
    const file = await heldFileInSlices(bytes, 'kick.wav', { type: 'audio/wav' });
    expect([file.name, file.type, file.size]).toEqual(['kick.wav', 'audio/wav', bytes.byteLength]);
    expect(heldBytes(file)?.[0]).toBe(bytes);
    expect(same(await file.arrayBuffer())).toBe(true);
    expect(same(await new Blob([file]).arrayBuffer())).toBe(true);
  });

  it('holds only parts that make up the whole blob', () => {
    const parts = [pattern(10, 1)];
    expect(heldBytes(holdBytes(new Blob(parts), parts))).toBe(parts);
    expect(heldBytes(holdBytes(new Blob([pattern(11, 1)]), parts))).toBeUndefined();
    expect(heldConcat([pattern(2, 1), new Blob([pattern(3, 1)])])).toBeUndefined();
  });

  it.each([
    [0, 12],
    [10, 20],
    [5, fileChunkBytes + 20],
    [fileChunkBytes + 6, fileChunkBytes + 8],
    [0, 3 * fileChunkBytes],
    [2 * fileChunkBytes + 19, 2 * fileChunkBytes + 30],
  ])('reads bytes %i to %i as the blob has them', async (start, end) => {
    const { held, plain } = blobs();
    const expected = new Uint8Array(await plain.slice(start, end).arrayBuffer());
    expect(Array.from(await readRange(held, start, end))).toEqual(Array.from(expected));
  });

  it('slices a held blob exactly as a plain one, 1 MiB from offset 0', async () => {
    const { held, plain } = blobs();
    const fromHeld = await slicesOf(held);
    expect(fromHeld.map((slice) => [slice.offset, slice.bytes.length])).toEqual([
      [0, fileChunkBytes],
      [fileChunkBytes, fileChunkBytes],
      [2 * fileChunkBytes, 19],
    ]);
    expect(fromHeld).toEqual(await slicesOf(plain));
  });

  it.each([
    [fileChunkBytes + 10, [fileChunkBytes, 10]],
    [17 * fileChunkBytes + 3, [...Array(17).fill(fileChunkBytes), 3]],
  ])('a picked file of %i bytes keeps the chunks it was read in', async (size, chunkSizes) => {
    const content = pattern(size, 9);
    let position = 0;
    const invoke = (async (name: string, args?: { len?: number }) => {
      if (name === 'plugin:fs|open') return 1;
      if (name === 'plugin:resources|close') return null;
      const bytes = content.slice(position, position + args!.len!);
      position += bytes.length;
      return bytes.buffer;
    }) as Invoke;
    const file = await readPickedFile(invoke, '/music/take.wav', 20 * fileChunkBytes);
    expect(heldBytes(file)?.map((chunk) => chunk.length)).toEqual(chunkSizes);
    // The file itself (made of groups of chunks) and its held chunks both have the content.
    expect(Buffer.from(await file.arrayBuffer()).equals(Buffer.from(content))).toBe(true);
    expect(Buffer.from(await readRange(file, 0, file.size)).equals(Buffer.from(content))).toBe(true);
  });

  it('stops at a failing callback and takes no further slice', async () => {
    const { plain } = blobs();
    const offsets: number[] = [];
    await expect(
      forEachSlice(plain, (_bytes, offset) => {
        offsets.push(offset);
        if (offset === fileChunkBytes) throw new Error('chunk refused');
      }),
    ).rejects.toThrow('chunk refused');
    expect(offsets).toEqual([0, fileChunkBytes]);
  });

  it('a container of held files is held, and its read-back tracks are held views of it', async () => {
    const mixParts = [pattern(700, 5), pattern(300, 6)];
    const mix = holdBytes(new File(mixParts, 'song.wav', { type: 'audio/wav' }), mixParts);
    const bassParts = [pattern(500, 7)];
    const bass = holdBytes(new File(bassParts, 'bass.wav'), bassParts);
    const container = writeProject(validDocument(), { mix, bass });
    const parts = heldBytes(container);
    expect(parts).toBeDefined();
    const joined = new Uint8Array(await new Blob([...parts!]).arrayBuffer());
    expect(Array.from(joined)).toEqual(Array.from(new Uint8Array(await container.arrayBuffer())));

    const project = await readProject(container);
    for (const [id, original] of [['mix', mix], ['bass', bass]] as const) {
      const track = project.files[id]!;
      expect(heldBytes(track)).toBeDefined();
      expect(Array.from(await readRange(track, 0, track.size))).toEqual(Array.from(new Uint8Array(await original.arrayBuffer())));
    }
  });

  it('a container with a track the page does not hold is read from the blob', async () => {
    const mixParts = [pattern(700, 5)];
    const container = writeProject(validDocument(), {
      mix: holdBytes(new File(mixParts, 'song.wav'), mixParts),
      bass: new File([pattern(500, 7)], 'bass.wav'),
    });
    expect(heldBytes(container)).toBeUndefined();
    const project = await readProject(container);
    expect(heldBytes(project.files.bass!)).toBeUndefined();
    expect(project.files.bass!.size).toBe(500);
  });

  it('a held file reads whole as its parts, each read a copy of its own, and slices as a blob', async () => {
    const parts = [pattern(300, 9), pattern(17, 4)];
    const all = [...parts[0]!, ...parts[1]!];
    const file = heldFile([new Blob([parts[0]!]), parts[1]!], parts, 'bass.wav', { type: 'audio/wav' });
    expect([file.name, file.type, file.size]).toEqual(['bass.wav', 'audio/wav', 317]);
    expect(heldBytes(file)).toEqual(parts);
    new Uint8Array(await file.arrayBuffer()).fill(0);
    expect(Array.from(new Uint8Array(await file.arrayBuffer()))).toEqual(all);
    expect(Array.from(new Uint8Array(await file.slice(290, 310).arrayBuffer()))).toEqual(all.slice(290, 310));
    expect(Array.from(new Uint8Array(await new Blob([file]).arrayBuffer()))).toEqual(all);
  });

  it('a file whose parts do not add up reads from the blob and holds nothing', async () => {
    const file = heldFile([pattern(10, 1)], [pattern(9, 2)], 'odd.wav');
    expect(heldBytes(file)).toBeUndefined();
    expect(Array.from(new Uint8Array(await file.arrayBuffer()))).toEqual(Array.from(pattern(10, 1)));
  });
});

import { describe, expect, it } from 'vitest';
import {
  fileChunkBytes,
  importFilter,
  importLimit,
  pathFileName,
  pickAndReadFile,
  readPickedFile,
  saveProjectFile,
  saveProjectToHost,
} from './host-files';
import type { Invoke } from '../bridge/invoke';

interface Call {
  name: string;
  args: unknown;
}

type Handler = (args: any, call: number) => unknown;

/** A bridge that records every call and answers from a table of handlers (a throw rejects). */
function fakeInvoke(handlers: Record<string, Handler>) {
  const calls: Call[] = [];
  const counts = new Map<string, number>();
  const invoke = (async (name: string, args?: object | ArrayBuffer | ArrayBufferView) => {
    const body = ArrayBuffer.isView(args) ? new Uint8Array(args.buffer, args.byteOffset, args.byteLength).slice() : args;
    calls.push({ name, args: body });
    const count = (counts.get(name) ?? 0) + 1;
    counts.set(name, count);
    const handler = handlers[name];
    if (!handler) throw `Command ${name} not found`;
    return await handler(args, count);
  }) as Invoke;
  return { invoke, calls, names: () => calls.map((call) => call.name) };
}

/** A picked file of `size` bytes behind handle 7; reads return at most `maxRead` bytes each. */
function fakeFile(size: number, maxRead = Infinity) {
  let position = 0;
  const requested: number[] = [];
  return {
    requested,
    handlers: {
      'plugin:fs|open': () => 7,
      'plugin:fs|read': ({ rid, len }: { rid: number; len: number }) => {
        expect(rid).toBe(7);
        requested.push(len);
        const n = Math.min(len, size - position, maxRead);
        const bytes = new Uint8Array(n);
        for (let i = 0; i < n; i++) bytes[i] = (position + i) & 0xff;
        position += n;
        return bytes.buffer;
      },
      'plugin:resources|close': () => null,
    } satisfies Record<string, Handler>,
  };
}

describe('readPickedFile', () => {
  const limit = 3 * fileChunkBytes + 5;

  it.each([
    ['a file exactly at the limit', limit, Infinity],
    ['an empty file', 0, Infinity],
    ['a file read in short pieces', 2 * fileChunkBytes + 3, 400_000],
  ])('reads %s whole and closes the handle', async (_name, size, maxRead) => {
    const file = fakeFile(size, maxRead);
    const bridge = fakeInvoke(file.handlers);
    const read = await readPickedFile(bridge.invoke, '/music/take.wav', limit);
    expect(read.size).toBe(size);
    const bytes = new Uint8Array(await read.arrayBuffer());
    expect(bytes.every((b, i) => b === (i & 0xff))).toBe(true);
    expect(bridge.names().at(-1)).toBe('plugin:resources|close');
    expect(bridge.calls.at(-1)!.args).toEqual({ rid: 7 });
    expect(Math.max(...file.requested)).toBeLessThanOrEqual(fileChunkBytes);
  });

  it('fails a file over the limit after limit + 1 bytes and never asks beyond them', async () => {
    const file = fakeFile(limit + 10_000_000);
    const bridge = fakeInvoke(file.handlers);
    await expect(readPickedFile(bridge.invoke, '/music/long.wav', limit)).rejects.toThrow('The selected file is too large.');
    expect(file.requested.reduce((a, b) => a + b, 0)).toBe(limit + 1);
    expect(file.requested.at(-1)).toBe(6);
    expect(bridge.names().at(-1)).toBe('plugin:resources|close');
  });

  it('names the file after the last path component and gives it no type', async () => {
    for (const path of ['C:\\Users\\bass\\Nuty\\riff.wav', '/home/bass/Nuty/riff.wav', 'riff.wav']) {
      const bridge = fakeInvoke(fakeFile(3).handlers);
      const read = await readPickedFile(bridge.invoke, path, limit);
      expect(read.name).toBe('riff.wav');
      expect(read.type).toBe('');
      expect(bridge.calls[0]).toEqual({ name: 'plugin:fs|open', args: { path, options: { read: true } } });
    }
  });

  it('passes the shell error of a failed read on unchanged and still closes', async () => {
    const file = fakeFile(10);
    const bridge = fakeInvoke({
      ...file.handlers,
      'plugin:fs|read': () => {
        throw 'forbidden path';
      },
      'plugin:resources|close': () => {
        throw 'no such resource';
      },
    });
    await expect(readPickedFile(bridge.invoke, '/x.wav', limit)).rejects.toBe('forbidden path');
    expect(bridge.names()).toEqual(['plugin:fs|open', 'plugin:fs|read', 'plugin:resources|close']);
  });

  it('passes a refused open on without a close', async () => {
    const bridge = fakeInvoke({
      'plugin:fs|open': () => {
        throw 'path not allowed';
      },
    });
    await expect(readPickedFile(bridge.invoke, '/etc/passwd', limit)).rejects.toBe('path not allowed');
    expect(bridge.names()).toEqual(['plugin:fs|open']);
  });
});

describe('pickAndReadFile', () => {
  it('returns nothing and reads nothing when the dialog is cancelled', async () => {
    const bridge = fakeInvoke({ 'plugin:dialog|open': () => null });
    expect(await pickAndReadFile(bridge.invoke, 'mix-file')).toBeNull();
    expect(bridge.names()).toEqual(['plugin:dialog|open']);
  });

  it('shows one filter for the role and reads the picked path', async () => {
    const bridge = fakeInvoke({ 'plugin:dialog|open': () => '/songs/demo.velkor', ...fakeFile(12).handlers });
    const file = await pickAndReadFile(bridge.invoke, 'project-file');
    expect(file!.name).toBe('demo.velkor');
    expect(bridge.calls[0]!.args).toEqual({
      options: { filters: [{ name: 'VEL-KOR project', extensions: ['velkor'] }], multiple: false, directory: false },
    });
  });

  it('tells the picked name as soon as the dialog answers, before reading, and nothing on a cancel', async () => {
    const bridge = fakeInvoke({ 'plugin:dialog|open': () => '/songs/Big Song.wav', ...fakeFile(12).handlers });
    const heard: [string, string[]][] = [];
    await pickAndReadFile(bridge.invoke, 'mix-file', (name) => heard.push([name, bridge.names()]));
    expect(heard).toEqual([['Big Song.wav', ['plugin:dialog|open']]]);
    const cancelled = fakeInvoke({ 'plugin:dialog|open': () => null });
    await pickAndReadFile(cancelled.invoke, 'mix-file', (name) => heard.push([name, []]));
    expect(heard).toHaveLength(1);
  });

  it.each([
    ['project-file', ['velkor'], 2_281_701_388],
    ['file', ['wav', 'mid', 'midi'], 566_231_040],
    ['mix-file', ['wav', 'mp3', 'flac', 'm4a', 'ogg'], 566_231_040],
    ['backing-file', ['wav', 'mp3', 'flac', 'm4a', 'ogg'], 566_231_040],
  ] as const)('role %s offers %j up to %i bytes', (role, extensions, limit) => {
    expect(importFilter(role).extensions).toEqual(extensions);
    expect(importLimit(role)).toBe(limit);
  });
});

describe('saveProjectToHost', () => {
  const saveHandlers = (overrides: Record<string, Handler> = {}) => ({
    'plugin:dialog|save': () => '/home/bass/Projekty/take.velkor',
    project_begin: () => null,
    project_chunk: () => null,
    project_finish: () => null,
    ...overrides,
  });

  it('sends 1 MiB chunks in order and commits', async () => {
    const content = new Uint8Array(2 * fileChunkBytes + 1);
    for (let i = 0; i < content.length; i++) content[i] = i % 251;
    const blob = new Blob([content]);
    const bridge = fakeInvoke(saveHandlers());
    expect(await saveProjectToHost(bridge.invoke, blob, 'take.velkor')).toBe('take.velkor');

    expect(bridge.names()).toEqual([
      'plugin:dialog|save',
      'project_begin',
      'project_chunk',
      'project_chunk',
      'project_chunk',
      'project_finish',
    ]);
    expect(bridge.calls[0]!.args).toEqual({
      options: { defaultPath: 'take.velkor', filters: [{ name: 'VEL-KOR project', extensions: ['velkor'] }] },
    });
    expect(bridge.calls[1]!.args).toEqual({ path: '/home/bass/Projekty/take.velkor' });
    const chunks = bridge.calls.slice(2, 5).map((call) => call.args as Uint8Array);
    expect(chunks.map((chunk) => chunk.length)).toEqual([fileChunkBytes, fileChunkBytes, 1]);
    const sent = Buffer.from(await new Blob(chunks as Uint8Array<ArrayBuffer>[]).arrayBuffer());
    expect(sent.equals(content)).toBe(true);
    expect(bridge.calls[5]!.args).toEqual({ commit: true });
  });

  it('sends nothing when the dialog is cancelled', async () => {
    const bridge = fakeInvoke(saveHandlers({ 'plugin:dialog|save': () => null }));
    expect(await saveProjectToHost(bridge.invoke, new Blob(['x']), 'take.velkor')).toBeNull();
    expect(bridge.names()).toEqual(['plugin:dialog|save']);
  });

  it('discards after a failed chunk and fails with the chunk failure', async () => {
    const bridge = fakeInvoke(
      saveHandlers({
        project_chunk: (_args, call) => {
          if (call === 2) throw 'No space left on device';
          return null;
        },
      }),
    );
    const blob = new Blob([new Uint8Array(3 * fileChunkBytes)]);
    await expect(saveProjectToHost(bridge.invoke, blob, 'take.velkor')).rejects.toBe('No space left on device');
    expect(bridge.names().slice(1)).toEqual(['project_begin', 'project_chunk', 'project_chunk', 'project_finish']);
    expect(bridge.calls.at(-1)!.args).toEqual({ commit: false });
  });

  it('discards after a failed commit, ignoring a failed discard', async () => {
    const bridge = fakeInvoke(
      saveHandlers({
        project_finish: ({ commit }) => {
          throw commit ? 'Is a directory' : 'Save unavailable';
        },
      }),
    );
    await expect(saveProjectToHost(bridge.invoke, new Blob(['abc']), 'take.velkor')).rejects.toBe('Is a directory');
    expect(bridge.calls.slice(-2).map((call) => call.args)).toEqual([{ commit: true }, { commit: false }]);
  });

  it('ends at a refused begin without a discard', async () => {
    const bridge = fakeInvoke(
      saveHandlers({
        'plugin:dialog|save': () => 'C:\\Projekty\\take.txt',
        project_begin: () => {
          throw 'Choose a VEL-KOR project in the save dialog';
        },
      }),
    );
    await expect(saveProjectToHost(bridge.invoke, new Blob(['abc']), 'take.velkor')).rejects.toBe(
      'Choose a VEL-KOR project in the save dialog',
    );
    expect(bridge.names()).toEqual(['plugin:dialog|save', 'project_begin']);
  });

  it('answers the save flow with the saved name and method, or nothing', async () => {
    const saved = fakeInvoke(saveHandlers({ 'plugin:dialog|save': () => 'C:\\Projekty\\moja piosenka.velkor' }));
    expect(await saveProjectFile(saved.invoke, new Blob(['abc']), 'x.velkor')).toEqual({
      name: 'moja piosenka.velkor',
      method: 'file',
    });
    const cancelled = fakeInvoke(saveHandlers({ 'plugin:dialog|save': () => null }));
    expect(await saveProjectFile(cancelled.invoke, new Blob(['abc']), 'x.velkor')).toBeNull();
  });
});

describe('pathFileName', () => {
  it.each([
    ['/a/b/c.velkor', 'c.velkor'],
    ['C:\\a\\b\\c.velkor', 'c.velkor'],
    ['C:\\a/b\\c.velkor', 'c.velkor'],
    ['c.velkor', 'c.velkor'],
  ])('%s -> %s', (path, name) => expect(pathFileName(path)).toBe(name));
});

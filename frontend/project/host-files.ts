// The page's only way to the disk: the shell's open and save dialogs, reading a picked file through
// the shell's file system, and streaming a finished project to the native save session.
//
// Shell operations, all through `invoke`:
//   "plugin:dialog|open"     { options: { filters: [DialogFilter], multiple: false, directory: false } } -> path | null
//   "plugin:dialog|save"     { options: { defaultPath: proposed name, filters: [DialogFilter] } }       -> path | null
//   "plugin:fs|open"         { path, options: { read: true } }                                           -> handle id
//   "plugin:fs|read"         { rid: handle id, len: byte count }   -> ArrayBuffer of up to len bytes, empty at the end
//   "plugin:resources|close" { rid: handle id }                                                         -> null

import type { DialogFilter } from '../bridge/commands';
import type { Invoke } from '../bridge/invoke';
import { pickText, type TextPair } from '../text/text';
import { heldFile, readRange } from './held-bytes';
import { maxAudioFileBytes, maxProjectFileBytes } from './project-document';

/** The size of every read request and every chunk sent to the host. */
export const fileChunkBytes = 1_048_576;

const projectFilterName: TextPair = ['Projekt VEL-KOR', 'VEL-KOR project'];

/** The project filter, named in the language current when the dialog opens. */
export function projectFileFilter(): DialogFilter {
  return { name: pickText(projectFilterName), extensions: ['velkor'] };
}

/** The hidden file inputs the file buttons name. */
export type ImportRole = 'project-file' | 'file' | 'mix-file' | 'backing-file';

const songExtensions = ['wav', 'mp3', 'flac', 'm4a', 'ogg'];

export function importFilter(role: ImportRole): DialogFilter {
  switch (role) {
    case 'project-file':
      return projectFileFilter();
    case 'file':
      return { name: 'Audio', extensions: ['wav', 'mid', 'midi'] };
    case 'mix-file':
    case 'backing-file':
      return { name: 'Audio', extensions: [...songExtensions] };
  }
}

export function importLimit(role: ImportRole): number {
  return role === 'project-file' ? maxProjectFileBytes : maxAudioFileBytes;
}

export const fileTooLarge: TextPair = ['Wybrany plik jest zbyt duży.', 'The selected file is too large.'];

export class FileTooLargeError extends Error {
  override readonly name = 'FileTooLargeError';
  constructor() {
    super(pickText(fileTooLarge));
  }
}

export interface SaveResult {
  name: string;
  method: 'file';
}

/** The last component of a path, whichever separator it uses. */
export function pathFileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/**
 * Lets the user pick a file for `role` and reads it whole. Null when the dialog is cancelled;
 * FileTooLargeError past the role's limit; the shell's own error when opening or reading fails.
 * `picked` hears the file's name as soon as the dialog answers, before the reading, which takes
 * seconds for a large file.
 */
export async function pickAndReadFile(
  invoke: Invoke,
  role: ImportRole,
  picked?: (name: string) => void,
): Promise<File | null> {
  const path = await invoke('plugin:dialog|open', {
    options: { filters: [importFilter(role)], multiple: false, directory: false },
  });
  if (!path) return null;
  picked?.(pathFileName(path));
  return readPickedFile(invoke, path, importLimit(role));
}

const blobGroupChunks = 16;

/**
 * Reads a picked file in requests of at most 1 MiB. The shell cannot tell a file's size in
 * advance, so the size is counted: a file over `limit` fails once limit + 1 bytes have arrived,
 * and no request asks for more than that.
 */
export async function readPickedFile(invoke: Invoke, path: string, limit: number): Promise<File> {
  const rid = await invoke('plugin:fs|open', { path, options: { read: true } });
  const chunks: Uint8Array<ArrayBuffer>[] = [];
  // Making a blob copies its bytes to another process of the engine; done in groups while the
  // next read is on its way, that copy overlaps the reading instead of following it.
  const groups: Blob[] = [];
  let grouped = 0;
  try {
    let total = 0;
    let reading = invoke('plugin:fs|read', { rid, len: Math.min(fileChunkBytes, limit + 1) });
    for (;;) {
      const data = await reading;
      if (data.byteLength === 0) break;
      total += data.byteLength;
      if (total > limit) throw new FileTooLargeError();
      chunks.push(new Uint8Array(data));
      reading = invoke('plugin:fs|read', { rid, len: Math.min(fileChunkBytes, limit - total + 1) });
      // Should making the group fail, the read still on its way must not go unhandled.
      reading.catch(() => {});
      if (chunks.length - grouped >= blobGroupChunks) {
        groups.push(new Blob(chunks.slice(grouped)));
        grouped = chunks.length;
      }
    }
  } finally {
    await invoke('plugin:resources|close', { rid }).catch(() => {
      // A handle that will not close changes nothing about what was read (or why it failed).
    });
  }
  // The chunks stay with the file: saving it again, reading its header or decoding it then needs no
  // blob read.
  return heldFile([...groups, ...chunks.slice(grouped)], chunks, pathFileName(path));
}

/**
 * Calls `callback` with each consecutive 1 MiB slice of `blob`, awaiting each before the next. The
 * next slice is already being read while the callback runs.
 */
export async function forEachSlice(
  blob: Blob,
  callback: (bytes: Uint8Array<ArrayBuffer>, offset: number) => unknown,
): Promise<void> {
  const size = blob.size;
  let next = size > 0 ? readRange(blob, 0, Math.min(size, fileChunkBytes)) : undefined;
  for (let offset = 0; next; offset += fileChunkBytes) {
    const bytes = await next;
    const following = offset + fileChunkBytes;
    next = following < size ? readRange(blob, following, Math.min(size, following + fileChunkBytes)) : undefined;
    // A read left behind by a failing callback must not surface as an unhandled rejection.
    next?.catch(() => {});
    await callback(bytes, offset);
  }
}

/**
 * Lets the user pick a destination and streams `blob` to it through the native save session.
 * Returns the saved file's name, or null when the dialog is cancelled (no command is sent then).
 * A failed chunk or commit is followed by a discard so no temporary file stays behind; the call
 * then fails with the failure of the step that failed.
 */
export async function saveProjectToHost(invoke: Invoke, blob: Blob, proposedName: string): Promise<string | null> {
  const path = await invoke('plugin:dialog|save', {
    options: { defaultPath: proposedName, filters: [projectFileFilter()] },
  });
  if (!path) return null;
  await invoke('project_begin', { path });
  try {
    await forEachSlice(blob, (bytes) => invoke('project_chunk', bytes));
    await invoke('project_finish', { commit: true });
  } catch (failure) {
    await invoke('project_finish', { commit: false }).catch(() => {
      // The step's own failure is what the user needs to hear about.
    });
    throw failure;
  }
  return pathFileName(path);
}

/** The save flow's entry: where the project went, or null when the user cancelled. */
export async function saveProjectFile(invoke: Invoke, blob: Blob, proposedName: string): Promise<SaveResult | null> {
  const name = await saveProjectToHost(invoke, blob, proposedName);
  return name === null ? null : { name, method: 'file' };
}

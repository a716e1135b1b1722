// The strict reader of `.velkor` containers: the whole document with its track files, or the one
// project read error. Payloads are not copied: each track file is a slice of the picked file.

import { pickText, type TextPair } from '../text/text';
import { heldBytes, holdBytes, partsInRange, readRange } from './held-bytes';
import {
  checkProjectDocument,
  maxProjectHeaderBytes,
  projectMagic,
  projectPrefixBytes,
  type LoadedProject,
  type ProjectFiles,
} from './project-document';

export const projectReadError: TextPair = [
  'Nie udało się odczytać projektu VEL-KOR.',
  'Could not read the VEL-KOR project.',
];

/** Every defect of a file gives this one error: the user can do nothing with a finer reason. */
export class ProjectReadError extends Error {
  override readonly name = 'ProjectReadError';
  constructor() {
    super(pickText(projectReadError));
  }
}

export async function readProject(file: Blob): Promise<LoadedProject> {
  try {
    return await readContainer(file);
  } catch {
    throw new ProjectReadError();
  }
}

async function readContainer(file: Blob): Promise<LoadedProject> {
  const size = file.size;
  if (size < projectPrefixBytes) throw new ProjectReadError();
  const prefix = await readRange(file, 0, projectPrefixBytes);
  for (let i = 0; i < projectMagic.length; i++) {
    if (prefix[i] !== projectMagic.charCodeAt(i)) throw new ProjectReadError();
  }
  const headerBytes = new DataView(prefix.buffer, prefix.byteOffset, prefix.byteLength).getUint32(8, true);
  const payloadStart = projectPrefixBytes + headerBytes;
  // At least one payload byte must follow the header.
  if (headerBytes === 0 || headerBytes > maxProjectHeaderBytes || payloadStart >= size) {
    throw new ProjectReadError();
  }
  // A leading byte-order mark is skipped and malformed sequences become U+FFFD.
  const text = new TextDecoder('utf-8').decode(await readRange(file, projectPrefixBytes, payloadStart));
  const check = checkProjectDocument(JSON.parse(text), payloadStart, size);
  if (!check.ok) throw new ProjectReadError();

  const files: ProjectFiles = {};
  const held = heldBytes(file);
  for (const { entry, start, end } of check.tracks) {
    const track = new File([file.slice(start, end)], entry.name, { type: entry.type });
    files[entry.id] = held ? holdBytes(track, partsInRange(held, start, end)) : track;
  }
  return { ...check.document, files };
}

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

/**
 * The deepest nesting of arrays and objects a document may have: far above the writer's own (under
 * ten levels), far below what writing or cloning a document can take without running out of stack.
 */
export const maxProjectNesting = 256;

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
  if (nestingDepth(text) > maxProjectNesting) throw new ProjectReadError();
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

/** How deep the arrays and objects of JSON `text` nest, counted over its brackets outside strings. */
function nestingDepth(text: string): number {
  let depth = 0;
  let deepest = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i++; // a backslash: the character after it is escaped
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x5b || c === 0x7b) {
      deepest = Math.max(deepest, ++depth);
    } else if (c === 0x5d || c === 0x7d) {
      depth--;
    }
  }
  return deepest;
}

// The writer of `.velkor` containers: prefix, JSON header, then the track files byte for byte.
// Before writing it holds the document to the reader's own rules, so a saved project always opens.

import { pickText, type TextPair } from '../text/text';
import { heldConcat, holdBytes } from './held-bytes';
import {
  checkProjectDocument,
  maxProjectHeaderBytes,
  projectMagic,
  projectPrefixBytes,
  projectTrackIds,
  type ProjectDocument,
  type ProjectFiles,
  type TrackEntry,
} from './project-document';

export const projectWithoutTracks: TextPair = [
  'Projekt nie ma żadnej ścieżki audio do zapisania.',
  'The project has no audio track to save.',
];

function invalidValue(key: string): TextPair {
  return [
    `Nie udało się zapisać projektu VEL-KOR: nieprawidłowa wartość „${key}”.`,
    `Could not save the VEL-KOR project: invalid value "${key}".`,
  ];
}

/** The document breaks a rule of the format; `defect` names the first key that does. */
export class ProjectWriteError extends Error {
  override readonly name = 'ProjectWriteError';
  constructor(readonly defect: string) {
    super(pickText(defect === 'tracks-missing' ? projectWithoutTracks : invalidValue(defect)));
  }
}

/**
 * The complete container as one "application/octet-stream" blob. Keys are written in the order the
 * document was assembled, `tracks` last. Throws ProjectWriteError rather than write a file that
 * could not be read back.
 */
export function writeProject(document: ProjectDocument, files: ProjectFiles): Blob {
  const tracks: TrackEntry[] = [];
  const payloads: Blob[] = [];
  for (const id of projectTrackIds) {
    const file = files[id];
    if (!file) continue;
    tracks.push({ id, size: file.size, name: file.name, type: file.type });
    payloads.push(file);
  }
  if (tracks.length === 0) throw new ProjectWriteError('tracks-missing');

  // A loaded document may still carry its files (or a stale directory); neither belongs in the header.
  const { files: _files, tracks: _tracks, ...fields } = document as ProjectDocument & {
    files?: unknown;
    tracks?: unknown;
  };
  const text = JSON.stringify({ ...fields, tracks });
  const header = new TextEncoder().encode(text);
  if (header.length > maxProjectHeaderBytes) throw new ProjectWriteError('header');
  const payloadStart = projectPrefixBytes + header.length;
  const fileSize = payloadStart + tracks.reduce((sum, track) => sum + track.size, 0);
  // Checked as the reader will see it: after the round trip through JSON text (NaN becomes null).
  const check = checkProjectDocument(JSON.parse(text), payloadStart, fileSize);
  if (!check.ok) throw new ProjectWriteError(check.defect);

  const prefix = new Uint8Array(projectPrefixBytes);
  for (let i = 0; i < projectMagic.length; i++) prefix[i] = projectMagic.charCodeAt(i);
  new DataView(prefix.buffer).setUint32(8, header.length, true);
  const parts = [prefix, header, ...payloads];
  const blob = new Blob(parts, { type: 'application/octet-stream' });
  const held = heldConcat(parts);
  return held ? holdBytes(blob, held) : blob;
}

// The `.velkor` container's header, the ProjectDocument, and the one set of rules that decides
// whether a header is readable. The reader applies them to every file it opens; the writer applies
// the same rules to what it is about to write, so it never produces a file its reader refuses.

import { highestMidi, lowestMidi, type Note } from '../model/bass-model';
import type { BassAnalysis } from '../model/analysis-records';
import { lowestCeiling } from '../model/note-selection';
import { longestTrackSeconds, maxAudioFileBytes } from '../model/limits';
import {
  mixerFlagKeys,
  mixerTrimKeys,
  type BeatGrid,
  type KickHit,
  type Loop,
  type MixerState,
  type NoteFilterState,
} from './project-records';

/** "VELKOR1" and a line feed, then the header length as a little-endian u32. */
export const projectMagic = 'VELKOR1\n';
export const projectPrefixBytes = 12;
export const maxProjectHeaderBytes = 16_777_216;
// The largest audio file the page imports is also the largest track payload, and the longest
// track the longest project.
export { maxAudioFileBytes };
export const maxProjectFileBytes = projectPrefixBytes + maxProjectHeaderBytes + 4 * maxAudioFileBytes;
export const maxProjectSeconds = longestTrackSeconds;

/** Track identifiers in writing order; at most one payload of each. */
export const projectTrackIds = ['mix', 'backing', 'bass', 'kick'] as const;
export type ProjectTrackId = (typeof projectTrackIds)[number];

/**
 * Candidates of a stored analysis. The analysis works on 10 ms frames and its candidates never
 * overlap, so a twelve-minute track yields at most 72,005 of them (real songs reach about 24,000).
 */
export const maxStoredCandidates = 72_005;
/** Hand edits kept per list. */
export const maxStoredEdits = 10_001;

/** One element of the header's `tracks`: the payload directory. */
export interface TrackEntry {
  id: ProjectTrackId;
  size: number;
  name: string;
  type: string;
}

/** The header without `tracks`, keys in writing order. */
export interface ProjectDocument {
  duration: number;
  time: number;
  bpm?: number;
  grid?: BeatGrid;
  notes: Note[];
  mixer: MixerState;
  bassKicks: KickHit[];
  loop?: Loop;
  stemDuration?: number;
  bassKickReduced: boolean;
  noteFilter?: NoteFilterState;
}

export type ProjectFiles = Partial<Record<ProjectTrackId, File>>;

/** What the reader returns: the checked and repaired document with its track files. */
export interface LoadedProject extends ProjectDocument {
  files: ProjectFiles;
}

/** Where one track's payload lies in the file. */
export interface TrackSlice {
  entry: TrackEntry;
  start: number;
  end: number;
}

export type DocumentCheck =
  | { ok: true; document: ProjectDocument; tracks: TrackSlice[] }
  | { ok: false; defect: string };

/**
 * Checks a parsed header against the format's rules and builds the document to load from it.
 * `payloadStart` is where the first payload begins (12 + header length), `fileSize` the
 * container's size; the payloads must fill the file exactly. `defect` names the first key that
 * breaks a rule.
 */
export function checkProjectDocument(header: unknown, payloadStart: number, fileSize: number): DocumentCheck {
  const fail = (defect: string): DocumentCheck => ({ ok: false, defect });
  if (!isObject(header)) return fail('header');
  const h = header;

  if (!isProjectTime(h.duration) || h.duration === 0) return fail('duration');
  const duration = h.duration;
  if (!isProjectTime(h.time)) return fail('time');
  if (has(h, 'bpm') && !isNumberIn(h.bpm, 35, 240)) return fail('bpm');
  if (has(h, 'grid') && !isValidBeatGrid(h.grid, duration)) return fail('grid');
  if (!isValidNoteList(h.notes, duration)) return fail('notes');
  if (!isValidKickHits(h.bassKicks)) return fail('bassKicks');

  const tracks = cutTracks(h.tracks, payloadStart, fileSize);
  if (!tracks) return fail('tracks');
  const hasBass = tracks.some((track) => track.entry.id === 'bass');

  const stemDuration = isProjectTime(h.stemDuration) && hasBass ? h.stemDuration : undefined;

  if (has(h, 'noteFilter')) {
    const analysisDuration = stemDuration ?? duration;
    if (!hasBass || !isValidNoteFilter(h.noteFilter, analysisDuration, duration)) return fail('noteFilter');
  }

  const mixer = repairMixer(h.mixer);
  if (!mixer) return fail('mixer');

  if (has(h, 'loop') && !isValidLoop(h.loop, duration)) return fail('loop');

  const document: ProjectDocument = {
    duration,
    time: Math.min(h.time, duration),
    ...(has(h, 'bpm') ? { bpm: h.bpm as number } : {}),
    ...(has(h, 'grid') ? { grid: h.grid as BeatGrid } : {}),
    notes: h.notes as Note[],
    mixer,
    bassKicks: h.bassKicks as KickHit[],
    ...(has(h, 'loop') ? { loop: h.loop as Loop } : {}),
    ...(stemDuration !== undefined ? { stemDuration } : {}),
    bassKickReduced: h.bassKickReduced === true,
    ...(has(h, 'noteFilter') ? { noteFilter: h.noteFilter as NoteFilterState } : {}),
  };
  return { ok: true, document, tracks };
}

// ---- value rules -------------------------------------------------------------------------------

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A key holding JSON null is present: an optional value of null is a defect, not an absence.
function has(object: JsonObject, key: string): boolean {
  return Object.hasOwn(object, key);
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function isNumberIn(value: unknown, low: number, high: number): value is number {
  return isFiniteNumber(value) && value >= low && value <= high;
}

function isIntegerIn(value: unknown, low: number, high: number): value is number {
  return Number.isInteger(value) && (value as number) >= low && (value as number) <= high;
}

export function isProjectTime(value: unknown): value is number {
  return isNumberIn(value, 0, maxProjectSeconds);
}

// Note ends may pass the limit by 2 ms: frame-rounded ends of the last note land just after it.
const endTolerance = 0.002;

/**
 * Notes in start order that may touch but not overlap, each with a midi number the bass can play,
 * ending by `limit` + 2 ms; `extra` adds per-element rules (candidates' measurements).
 */
export function isValidNoteList(
  value: unknown,
  limit: number,
  extra: (note: JsonObject) => boolean = () => true,
): value is Note[] {
  if (!Array.isArray(value)) return false;
  let previousEnd = 0;
  for (const note of value) {
    if (!isObject(note)) return false;
    const { midi, start, end } = note;
    if (!isIntegerIn(midi, lowestMidi, highestMidi)) return false;
    if (!isProjectTime(start) || !isProjectTime(end)) return false;
    if (start < previousEnd || end <= start || end > limit + endTolerance) return false;
    if (!extra(note)) return false;
    previousEnd = end;
  }
  return true;
}

function isValidKickHits(value: unknown): value is KickHit[] {
  return (
    Array.isArray(value) &&
    value.every((hit) => isObject(hit) && isProjectTime(hit.start) && isProjectTime(hit.end) && hit.end >= hit.start)
  );
}

function isValidBeatGrid(value: unknown, duration: number): value is BeatGrid {
  return (
    isObject(value) &&
    isNumberIn(value.anchorTime, 0, duration + endTolerance) &&
    isNumberIn(value.beatSeconds, 60 / 240, 60 / 35) &&
    value.beatsPerBar === 4
  );
}

// A loop of exactly 0.1 s must pass although end - start may come out a hair under 0.1.
const shortestLoopSeconds = 0.099999999;

function isValidLoop(value: unknown, duration: number): value is Loop {
  return (
    isObject(value) &&
    typeof value.enabled === 'boolean' &&
    isFiniteNumber(value.start) &&
    isFiniteNumber(value.end) &&
    value.start >= 0 &&
    value.end <= duration &&
    value.end - value.start >= shortestLoopSeconds
  );
}

function repairMixer(value: unknown): MixerState | null {
  if (!isObject(value)) return null;
  const mixer: Record<string, unknown> = {};
  for (const key of mixerFlagKeys) {
    if (typeof value[key] !== 'boolean') return null;
    mixer[key] = value[key];
  }
  for (const key of mixerTrimKeys) {
    if (!isIntegerIn(value[key], -24, 9)) return null;
    mixer[key] = value[key];
  }
  // The input strip needs a running input monitor, which a freshly opened project never has.
  if (value.solo === 'bass' || value.solo === 'backing') mixer.solo = value.solo;
  mixer.input = true;
  return mixer as unknown as MixerState;
}

const isLevelDb = (value: unknown) => isNumberIn(value, -120, 100);
const isOptionalLevelDb = (value: unknown) => value === undefined || isLevelDb(value);
const isShare = (value: unknown) => isNumberIn(value, 0, 1);

function isValidCandidate(candidate: JsonObject): boolean {
  return (
    isLevelDb(candidate.rmsDb) &&
    isLevelDb(candidate.lowDb) &&
    isLevelDb(candidate.midDb) &&
    isLevelDb(candidate.coreDb) &&
    isShare(candidate.attack) &&
    isShare(candidate.confidence) &&
    isShare(candidate.octaveSupport) &&
    isOptionalLevelDb(candidate.kickDb) &&
    isOptionalLevelDb(candidate.tailDb) &&
    isOptionalLevelDb(candidate.sectionDb)
  );
}

function isValidAnalysis(value: unknown, analysisDuration: number): value is BassAnalysis {
  return (
    isObject(value) &&
    value.version === 1 &&
    (value.source === 'stem' || value.source === 'dsp' || value.source === 'ai') &&
    (value.suggestedMaxMidi === undefined || isIntegerIn(value.suggestedMaxMidi, lowestCeiling, highestMidi)) &&
    (value.kickMidi === undefined || isIntegerIn(value.kickMidi, lowestMidi, highestMidi)) &&
    isLevelDb(value.rmsRef) &&
    isLevelDb(value.lowRef) &&
    isLevelDb(value.coreRef) &&
    isOptionalLevelDb(value.kickRef) &&
    Array.isArray(value.candidates) &&
    value.candidates.length <= maxStoredCandidates &&
    isValidNoteList(value.candidates, analysisDuration, isValidCandidate)
  );
}

function isValidEdits(value: unknown, duration: number): boolean {
  if (!isObject(value)) return false;
  const { removed, inserted } = value;
  if (!Array.isArray(removed) || !Array.isArray(inserted)) return false;
  if (removed.length > maxStoredEdits || inserted.length > maxStoredEdits) return false;
  const alone = (note: unknown) => isValidNoteList([note], maxProjectSeconds);
  if (!removed.every(alone) || !inserted.every(alone)) return false;
  // Inserted notes are kept unsorted, but together they must still fit the session without overlap.
  const sorted = [...(inserted as Note[])].sort((a, b) => a.start - b.start);
  return isValidNoteList(sorted, duration);
}

function isValidNoteFilter(value: unknown, analysisDuration: number, duration: number): boolean {
  return (
    isObject(value) &&
    isValidAnalysis(value.analysis, analysisDuration) &&
    isObject(value.settings) &&
    isIntegerIn(value.settings.maxMidi, lowestCeiling, highestMidi) &&
    isNumberIn(value.settings.simplify, 0, 1) &&
    isValidEdits(value.edits, duration)
  );
}

function cutTracks(value: unknown, payloadStart: number, fileSize: number): TrackSlice[] | null {
  if (!Array.isArray(value) || value.length < 1 || value.length > projectTrackIds.length) return null;
  const seen = new Set<unknown>();
  const slices: TrackSlice[] = [];
  let offset = payloadStart;
  for (const entry of value) {
    if (!isObject(entry)) return null;
    const { id, size, name, type } = entry;
    if (!projectTrackIds.includes(id as ProjectTrackId) || seen.has(id)) return null;
    if (!isIntegerIn(size, 1, maxAudioFileBytes)) return null;
    if (typeof name !== 'string' || typeof type !== 'string') return null;
    if (offset + size > fileSize) return null;
    seen.add(id);
    slices.push({ entry: { id: id as ProjectTrackId, size, name, type }, start: offset, end: offset + size });
    offset += size;
  }
  return offset === fileSize ? slices : null;
}

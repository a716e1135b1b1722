// Shared test data for the container's tests: a valid document and raw container building that
// does not go through the writer, so tests can produce files the writer would never make.

import type { ProjectDocument, ProjectFiles } from '../project/project-document';

export function validDocument(): ProjectDocument {
  return {
    duration: 200,
    time: 12.5,
    bpm: 120,
    grid: { anchorTime: 0.5, beatSeconds: 0.5, beatsPerBar: 4 },
    notes: [
      { midi: 28, start: 0, end: 0.5 },
      { midi: 64, start: 0.5, end: 1.25 },
      { midi: 40, start: 2, end: 3 },
    ],
    mixer: {
      backing: false,
      bass: true,
      input: true,
      backingReduced: true,
      kickMuted: false,
      kickTrim: -24,
      backingTrim: 9,
      bassTrim: 0,
      inputTrim: -3,
      solo: 'bass',
    },
    bassKicks: [
      { start: 1, end: 1.1 },
      { start: 0.5, end: 0.5 },
    ],
    loop: { start: 1, end: 3, enabled: true },
    stemDuration: 199.5,
    bassKickReduced: true,
    noteFilter: {
      analysis: {
        version: 1,
        source: 'dsp',
        candidates: [
          candidate(33, 0, 0.4),
          { ...candidate(35, 0.4, 1), kickDb: -40, tailDb: -60 },
        ],
        rmsRef: -20,
        lowRef: -25,
        coreRef: -30,
        kickRef: -10,
        kickMidi: 30,
        suggestedMaxMidi: 55,
      },
      settings: { maxMidi: 55, simplify: 0.5 },
      edits: {
        removed: [
          { midi: 33, start: 0, end: 0.4 },
          { midi: 34, start: 0.1, end: 0.3 },
        ],
        inserted: [
          { midi: 40, start: 2, end: 3 },
          { midi: 28, start: 0, end: 0.5 },
        ],
      },
    },
  };
}

export function candidate(midi: number, start: number, end: number) {
  return {
    midi,
    start,
    end,
    confidence: 0.9,
    rmsDb: -20,
    lowDb: -22,
    midDb: -35,
    coreDb: -24,
    attack: 0.4,
    octaveSupport: 0.1,
    sectionDb: -21,
  };
}

export function bytesOf(length: number, seed: number): Uint8Array<ArrayBuffer> {
  return Uint8Array.from({ length }, (_, i) => (i * 31 + seed) & 0xff);
}

export function validFiles(): ProjectFiles {
  return {
    mix: new File([bytesOf(50, 1)], 'song.wav', { type: 'audio/wav' }),
    bass: new File([bytesOf(20, 2)], 'bass.wav', { type: 'audio/x-wav' }),
  };
}

type Json = Record<string, any>;

/** The header the writer would produce for `validDocument` and `validFiles`, as a plain object. */
export function validHeader(): Json {
  return {
    ...structuredClone(validDocument()),
    tracks: [
      { id: 'mix', size: 50, name: 'song.wav', type: 'audio/wav' },
      { id: 'bass', size: 20, name: 'bass.wav', type: 'audio/x-wav' },
    ],
  };
}

/** Payloads matching `validHeader`'s tracks. */
export function validPayloads(): Uint8Array<ArrayBuffer>[] {
  return [bytesOf(50, 1), bytesOf(20, 2)];
}

/** Prefix, header text and payloads, with the header length field taken from the text. */
export function containerBytes(headerText: string, payloads: readonly Uint8Array<ArrayBuffer>[]): Uint8Array<ArrayBuffer> {
  const header = new TextEncoder().encode(headerText);
  const total = 12 + header.length + payloads.reduce((sum, p) => sum + p.length, 0);
  const bytes = new Uint8Array(total);
  bytes.set(new TextEncoder().encode('VELKOR1\n'), 0);
  new DataView(bytes.buffer).setUint32(8, header.length, true);
  bytes.set(header, 12);
  let offset = 12 + header.length;
  for (const payload of payloads) {
    bytes.set(payload, offset);
    offset += payload.length;
  }
  return bytes;
}

export function container(header: unknown, payloads: readonly Uint8Array<ArrayBuffer>[] = validPayloads()): Blob {
  return new Blob([containerBytes(JSON.stringify(header), payloads)]);
}

// Builds Standard MIDI Files byte by byte for tests and tools: small files that show one rule
// each, with nothing a real sequencer would add.

/** One event at an absolute tick; `data` is the status byte and its data, or a whole meta event. */
export interface MidiEvent {
  tick: number;
  data: Uint8Array;
}

function event(tick: number, data: readonly number[]): MidiEvent {
  return { tick, data: Uint8Array.from(data) };
}

function concat(parts: readonly ArrayLike<number>[]): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

function variableLength(value: number): number[] {
  const out = [value & 0x7f];
  for (let rest = Math.floor(value / 128); rest > 0; rest = Math.floor(rest / 128)) out.unshift((rest & 0x7f) | 0x80);
  return out;
}

function meta(tick: number, type: number, payload: ArrayLike<number>): MidiEvent {
  return { tick, data: concat([[0xff, type, ...variableLength(payload.length)], payload]) };
}

/** A note on and its note off. */
export function note(tick: number, durationTicks: number, midi: number, channel = 0): MidiEvent[] {
  return [event(tick, [0x90 | channel, midi, 100]), event(tick + durationTicks, [0x80 | channel, midi, 0])];
}

/** A note off alone, for files whose note offs do not follow their note ons in order. */
export function noteOff(tick: number, midi: number, channel = 0): MidiEvent {
  return event(tick, [0x80 | channel, midi, 0]);
}

export function program(tick: number, number: number, channel = 0): MidiEvent {
  return event(tick, [0xc0 | channel, number]);
}

export function tempo(tick: number, bpm: number): MidiEvent {
  const micros = Math.round(60_000_000 / bpm);
  return meta(tick, 0x51, [(micros >> 16) & 0xff, (micros >> 8) & 0xff, micros & 0xff]);
}

export function trackName(text: string): MidiEvent {
  return meta(0, 0x03, new TextEncoder().encode(text));
}

/** A sequencer-specific event of `length` bytes: pads a file to an exact size. */
export function padding(length: number): MidiEvent {
  return meta(0, 0x7f, new Uint8Array(length));
}

/** An "MTrk" chunk: events in tick order (stable), note offs before note ons at the same tick. */
export function trackChunk(events: readonly MidiEvent[]): Uint8Array<ArrayBuffer> {
  const ordered = events
    .map((event, index) => ({ event, index }))
    .sort((a, b) => a.event.tick - b.event.tick || offFirst(a.event) - offFirst(b.event) || a.index - b.index);
  const parts: ArrayLike<number>[] = [];
  let tick = 0;
  for (const { event } of ordered) {
    parts.push(variableLength(event.tick - tick), event.data);
    tick = event.tick;
  }
  parts.push([0x00, 0xff, 0x2f, 0x00]);
  const body = concat(parts);
  return concat([ascii('MTrk'), u32(body.length), body]);
}

function offFirst(event: MidiEvent): number {
  return (event.data[0]! & 0xf0) === 0x80 ? 0 : 1;
}

function ascii(text: string): number[] {
  return Array.from(text, (c) => c.charCodeAt(0));
}

function u32(value: number): number[] {
  return [(value >>> 24) & 0xff, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];
}

/** A whole file: header with the given format and division, then one chunk per event list. */
export function midiFile(tracks: readonly (readonly MidiEvent[])[], options: { format?: number; division?: number } = {}): Uint8Array<ArrayBuffer> {
  const format = options.format ?? 1;
  const division = options.division ?? 480;
  const header = [...ascii('MThd'), ...u32(6), 0, format, 0, tracks.length, (division >> 8) & 0xff, division & 0xff];
  return concat([header, ...tracks.map((events) => trackChunk(events))]);
}

/**
 * The hardest file of at most `bytes` bytes to read: one track of 1-tick notes in running status
 * (six bytes a note: a note on, and a note on of velocity 0 that ends it), at 130 BPM so that the
 * line stays within 12 minutes. Returns the file and its note count.
 */
export function shortNotesFile(bytes: number): { file: Uint8Array<ArrayBuffer>; notes: number } {
  const head = [...ascii('MThd'), ...u32(6), 0, 1, 0, 1, 0x01, 0xe0];
  const tempo130 = [0x00, ...tempo(0, 130).data];
  const end = [0x00, 0xff, 0x2f, 0x00];
  const fixed = head.length + 8 + tempo130.length + 1 + end.length;
  const notes = Math.floor((bytes - fixed) / 6);
  const body = new Uint8Array(tempo130.length + 1 + notes * 6 + end.length);
  body.set(tempo130);
  let at = tempo130.length;
  body[at++] = 0x00;
  for (let i = 0; i < notes; i++) {
    const midi = 28 + (i % 37);
    // Each note on comes a tick after the note before it ends; the first (its delta of 0 written
    // above) carries the status byte that the rest run on.
    body[at++] = i === 0 ? 0x90 : 0x01;
    body.set([midi, 100, 0x01, midi, 0], at);
    at += 5;
  }
  body.set(end, at);
  return { file: concat([head, ascii('MTrk'), u32(body.length), body]), notes };
}

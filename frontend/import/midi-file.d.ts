// The part of the midi-file parser's results that the MIDI reader uses (the package has no types).
declare module 'midi-file' {
  interface EventBase {
    deltaTime: number;
    /** Channel events, and the channel-prefix meta event. */
    channel?: number;
  }
  export type MidiEvent =
    | (EventBase & { type: 'noteOn' | 'noteOff'; channel: number; noteNumber: number; velocity: number })
    | (EventBase & { type: 'programChange'; channel: number; programNumber: number })
    | (EventBase & { type: 'setTempo'; microsecondsPerBeat: number })
    | (EventBase & { type: 'trackName'; text: string })
    | (EventBase & { type: 'other' });
  export interface MidiData {
    header: { format: number; numTracks: number; ticksPerBeat?: number };
    tracks: MidiEvent[][];
  }
  export function parseMidi(data: ArrayLike<number>): MidiData;
}

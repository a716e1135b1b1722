// The MIDI bass-line worker's work: a request's file read into its line, or the refusal.
import { MidiRefusal, midiUnreadableText, readMidiBassline } from './midi-bassline';
import type { MidiLineReply, MidiLineRequest } from './midi-bassline-messages';
import { readMidiFile } from './midi-file-reader';

/** The reply to `request` and the buffers it transfers. */
export function answerMidiLineRequest(request: MidiLineRequest): { message: MidiLineReply; transfer: ArrayBuffer[] } {
  const { id } = request;
  try {
    const line = readMidiBassline(new Uint8Array(request.bytes), readMidiFile);
    const midi = Uint8Array.from(line.notes, (note) => note.midi);
    const start = Float64Array.from(line.notes, (note) => note.start);
    const end = Float64Array.from(line.notes, (note) => note.end);
    const message: MidiLineReply = { type: 'line', id, midi, start, end, duration: line.duration };
    if (line.bpm !== undefined) message.bpm = line.bpm;
    return { message, transfer: [midi.buffer, start.buffer, end.buffer] };
  } catch (error) {
    const text = error instanceof MidiRefusal ? error.text : midiUnreadableText;
    return { message: { type: 'refused', id, text }, transfer: [] };
  }
}

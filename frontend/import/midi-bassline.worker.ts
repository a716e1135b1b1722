// The MIDI bass-line worker: reads a whole file's line and posts it back as columns.
import type { MidiLineRequest } from './midi-bassline-messages';
import { answerMidiLineRequest } from './read-midi-line';

self.onmessage = (event: MessageEvent<MidiLineRequest>) => {
  const { message, transfer } = answerMidiLineRequest(event.data);
  self.postMessage(message, { transfer });
};

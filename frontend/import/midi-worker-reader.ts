// The bass line of a MIDI file read in a worker, so the page stays responsive while a large file
// is parsed. The worker starts on the first read, so a page that never sees a MIDI file never
// loads its reader; where no worker can start, or the worker has failed, the page reads itself.
import { requestReply, type WorkerPort } from '../bridge/worker-request';
import { loadMidiLineReader, MidiRefusal, midiUnreadableText, type MidiBassline, type MidiLineReader } from './midi-bassline';
import type { MidiLineReply, MidiLineRequest } from './midi-bassline-messages';

export type MidiLinePort = WorkerPort<MidiLineRequest>;

function lineOf(reply: Extract<MidiLineReply, { type: 'line' }>): MidiBassline {
  const notes = Array.from(reply.midi, (midi, i) => ({ midi, start: reply.start[i]!, end: reply.end[i]! }));
  return reply.bpm === undefined ? { notes, duration: reply.duration } : { notes, duration: reply.duration, bpm: reply.bpm };
}

/** A loader for `importMidiBassline` that reads through the worker `startWorker` starts. */
export function createMidiWorkerReader(startWorker: () => MidiLinePort): () => Promise<MidiLineReader> {
  let worker: MidiLinePort | undefined;
  let failed = false;
  let lastId = 0;

  const read: MidiLineReader = async (bytes) => {
    const port = worker!;
    const id = ++lastId;
    // The caller is done with its bytes: a copy is sent only when they view part of a buffer.
    const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
    const buffer = whole && bytes.buffer instanceof ArrayBuffer ? bytes.buffer : bytes.slice().buffer;
    const reply = await requestReply<MidiLineRequest, MidiLineReply>(port, { type: 'read', id, bytes: buffer }, [buffer]);
    if (reply === undefined) {
      // This file may be what broke the worker; later files are read on the page.
      failed = true;
      throw new MidiRefusal(midiUnreadableText);
    }
    if (reply.type === 'refused') throw new MidiRefusal(reply.text);
    return lineOf(reply);
  };

  return async () => {
    if (!failed && worker === undefined) {
      try {
        worker = startWorker();
      } catch {
        failed = true;
      }
    }
    return failed ? loadMidiLineReader() : read;
  };
}

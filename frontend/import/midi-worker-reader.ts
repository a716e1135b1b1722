// The bass line of a MIDI file read in a worker, so the page stays responsive while a large file
// is parsed. The worker starts on the first read; where it cannot start, the page reads itself.
import { loadMidiLineReader, MidiRefusal, midiUnreadableText, type MidiBassline, type MidiLineReader } from './midi-bassline';
import type { MidiLineReply, MidiLineRequest } from './midi-bassline-messages';

/** What the reader needs of the worker (a real Worker, or a fake in tests). */
export interface MidiLinePort {
  postMessage(message: MidiLineRequest, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<MidiLineReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

interface Pending {
  resolve(line: MidiBassline): void;
  reject(error: Error): void;
}

function lineOf(reply: Extract<MidiLineReply, { type: 'line' }>): MidiBassline {
  const notes = Array.from(reply.midi, (midi, i) => ({ midi, start: reply.start[i]!, end: reply.end[i]! }));
  return reply.bpm === undefined ? { notes, duration: reply.duration } : { notes, duration: reply.duration, bpm: reply.bpm };
}

/** A loader for `importMidiBassline` that reads through the worker `startWorker` starts. */
export function createMidiWorkerReader(startWorker: () => MidiLinePort): () => Promise<MidiLineReader> {
  let worker: MidiLinePort | undefined;
  const pending = new Map<number, Pending>();
  let nextId = 1;

  // A worker that failed takes its reads with it; the next read starts a new one.
  function fail(): void {
    worker?.terminate();
    worker = undefined;
    for (const call of pending.values()) call.reject(new MidiRefusal(midiUnreadableText));
    pending.clear();
  }

  function started(): MidiLinePort {
    if (worker) return worker;
    const port = startWorker();
    port.onmessage = ({ data }) => {
      const call = pending.get(data.id);
      if (!call) return;
      pending.delete(data.id);
      if (data.type === 'line') call.resolve(lineOf(data));
      else call.reject(new MidiRefusal(data.text));
    };
    port.onerror = fail;
    worker = port;
    return port;
  }

  const read: MidiLineReader = (bytes) =>
    new Promise<MidiBassline>((resolve, reject) => {
      const port = started();
      const id = nextId++;
      pending.set(id, { resolve, reject });
      // The caller is done with its bytes: a copy is sent only when they view part of a buffer.
      const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
      const buffer = whole && bytes.buffer instanceof ArrayBuffer ? bytes.buffer : bytes.slice().buffer;
      port.postMessage({ type: 'read', id, bytes: buffer }, [buffer]);
    });

  return async () => {
    try {
      started();
      return read;
    } catch {
      return loadMidiLineReader();
    }
  };
}

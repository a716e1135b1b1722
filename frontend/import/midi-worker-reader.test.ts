import { describe, expect, it } from 'vitest';
import { importMidiBassline, loadMidiLineReader } from './midi-bassline';
import type { MidiLineReply, MidiLineRequest } from './midi-bassline-messages';
import { createMidiWorkerReader } from './midi-worker-reader';
import { answerMidiLineRequest } from './read-midi-line';
import { FakeWorker } from '../testing/fake-worker';
import { midiFile, note, program, tempo } from '../testing/midi-test-files';
import { setLanguage } from '../text/text';

type MidiWorker = FakeWorker<MidiLineRequest, MidiLineReply>;

const song = midiFile([
  [tempo(0, 100), program(0, 0), ...note(0, 960, 60)],
  [program(0, 33, 1), ...note(0, 480, 28, 1), ...note(480, 480, 21, 1)],
]);
const drums = midiFile([[...note(0, 480, 36, 9)]]);
const zeroTempo = midiFile([[...note(0, 480, 40), tempo(480, Infinity), ...note(960, 480, 41)]]);

/** Starts fake workers that answer as the real one does; the first `failing` fire an error instead. */
function starter(failing = 0) {
  const workers: MidiWorker[] = [];
  const start = () => {
    const worker: MidiWorker = new FakeWorker();
    if (workers.length < failing) {
      const post = worker.postMessage.bind(worker);
      worker.postMessage = (message, transfer) => {
        post(message, transfer);
        queueMicrotask(() => worker.fire('error'));
      };
    } else {
      worker.answer = (request) => answerMidiLineRequest(request).message;
    }
    workers.push(worker);
    return worker;
  };
  return { workers, start };
}

const outcome = (bytes: Uint8Array<ArrayBuffer>, load: Parameters<typeof importMidiBassline>[1]) =>
  importMidiBassline(new Blob([bytes]), load).catch((error: Error) => error.message);

describe('createMidiWorkerReader', () => {
  setLanguage('en');

  it('gives the line and the refusals the page would read itself, from one worker started on the first read', async () => {
    const { workers, start } = starter();
    const viaWorker = createMidiWorkerReader(start);
    expect(workers).toHaveLength(0);
    for (const bytes of [song, drums, zeroTempo]) {
      expect(await outcome(bytes, viaWorker)).toEqual(await outcome(bytes, loadMidiLineReader));
    }
    expect(workers).toHaveLength(1);
    expect(workers[0]!.posted.map(({ message }) => message.id)).toEqual([1, 2, 3]);
    // The file's bytes are handed over, not copied, and no listener is left behind.
    expect(workers[0]!.posted.every(({ message, transfer }) => transfer[0] === message.bytes)).toBe(true);
    expect(workers[0]!.listeners).toBe(0);
  });

  it('answers each read by its own id when several are under way', async () => {
    const read = await createMidiWorkerReader(starter().start)();
    const [first, second] = await Promise.allSettled([read(song.slice()), read(drums.slice())]);
    expect(first).toMatchObject({ status: 'fulfilled', value: { bpm: 100 } });
    const noBass = 'Export a single bass track to MIDI or assign it a bass instrument.';
    expect(second).toMatchObject({ status: 'rejected', reason: { text: [expect.any(String), noBass] } });
  });

  it('fails the read of a failing worker as unreadable, and reads later files on the page', async () => {
    const { workers, start } = starter(1);
    const viaWorker = createMidiWorkerReader(start);
    expect(await outcome(song, viaWorker)).toBe('Could not read this MIDI file.');
    expect((await importMidiBassline(new Blob([song]), viaWorker)).bpm).toBe(100);
    expect(workers).toHaveLength(1);
  });

  it('reads on the page when no worker can start', async () => {
    const viaWorker = createMidiWorkerReader(() => {
      throw new Error('no workers here');
    });
    expect((await importMidiBassline(new Blob([song]), viaWorker)).notes).toHaveLength(2);
  });

  it('sends a copy of bytes that view only part of a buffer', async () => {
    const { workers, start } = starter();
    const read = await createMidiWorkerReader(start)();
    const padded = new Uint8Array(song.length + 8);
    padded.set(song, 4);
    await read(padded.subarray(4, 4 + song.length));
    expect(workers[0]!.posted[0]!.message.bytes.byteLength).toBe(song.length);
    expect(padded.byteLength).toBe(song.length + 8);
  });
});

import { describe, expect, it } from 'vitest';
import { importMidiBassline, loadMidiLineReader } from './midi-bassline';
import type { MidiLineReply, MidiLineRequest } from './midi-bassline-messages';
import { createMidiWorkerReader, type MidiLinePort } from './midi-worker-reader';
import { answerMidiLineRequest } from './read-midi-line';
import { midiFile, note, program, tempo } from '../testing/midi-test-files';
import { setLanguage } from '../text/text';

/** A worker that answers as the real one does, a turn of the event loop later. */
class FakeWorker implements MidiLinePort {
  onmessage: ((event: MessageEvent<MidiLineReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  received: MidiLineRequest[] = [];
  transferred: Transferable[][] = [];
  crash = false;

  postMessage(message: MidiLineRequest, transfer: Transferable[]): void {
    this.received.push(message);
    this.transferred.push(transfer);
    setTimeout(() => {
      if (this.crash) this.onerror?.({} as ErrorEvent);
      else this.onmessage?.({ data: answerMidiLineRequest(message).message } as MessageEvent<MidiLineReply>);
    });
  }
  terminate(): void {
    this.terminated = true;
  }
}

const song = midiFile([
  [tempo(0, 100), program(0, 0), ...note(0, 960, 60)],
  [program(0, 33, 1), ...note(0, 480, 28, 1), ...note(480, 480, 21, 1)],
]);
const drums = midiFile([[...note(0, 480, 36, 9)]]);
const zeroTempo = midiFile([[...note(0, 480, 40), tempo(480, Infinity), ...note(960, 480, 41)]]);

/** Starts fake workers; the first `crashing` of them fail instead of answering. */
function starter(crashing = 0) {
  const workers: FakeWorker[] = [];
  const start = () => {
    const worker = new FakeWorker();
    worker.crash = workers.length < crashing;
    workers.push(worker);
    return worker;
  };
  return { workers, start };
}

describe('createMidiWorkerReader', () => {
  setLanguage('en');

  it('gives the line and the refusals the page would read itself, from one worker', async () => {
    const { workers, start } = starter();
    const viaWorker = createMidiWorkerReader(start);
    for (const bytes of [song, drums, zeroTempo]) {
      const onPage = await importMidiBassline(new Blob([bytes]), loadMidiLineReader).catch((e: Error) => e.message);
      expect(await importMidiBassline(new Blob([bytes]), viaWorker).catch((e: Error) => e.message)).toEqual(onPage);
    }
    expect(workers).toHaveLength(1);
    expect(workers[0]!.received.map((r) => r.id)).toEqual([1, 2, 3]);
    // The file's bytes are handed over, not copied.
    expect(workers[0]!.transferred.every((t) => t.length === 1)).toBe(true);
  });

  it('answers each read by its own id when several are under way', async () => {
    const read = await createMidiWorkerReader(starter().start)();
    const [first, second] = await Promise.allSettled([read(song.slice()), read(drums.slice())]);
    expect(first).toMatchObject({ status: 'fulfilled', value: { bpm: 100 } });
    const noBass = 'Export a single bass track to MIDI or assign it a bass instrument.';
    expect(second).toMatchObject({ status: 'rejected', reason: { text: [expect.any(String), noBass] } });
  });

  it('fails the reads of a broken worker as unreadable, and starts a new one for the next', async () => {
    const { workers, start } = starter(1);
    const viaWorker = createMidiWorkerReader(start);
    await expect(importMidiBassline(new Blob([song]), viaWorker)).rejects.toThrow('Could not read this MIDI file.');
    expect(workers[0]!.terminated).toBe(true);
    expect((await importMidiBassline(new Blob([song]), viaWorker)).bpm).toBe(100);
    expect(workers).toHaveLength(2);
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
    expect(workers[0]!.received[0]!.bytes.byteLength).toBe(song.length);
    expect(padded.byteLength).toBe(song.length + 8);
  });
});

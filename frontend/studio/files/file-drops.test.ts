// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { startTestStudio } from '../../testing/studio-test-services';
import { dropRole } from './file-drops';

afterEach(() => {
  document.body.innerHTML = '';
});

function drop(target: EventTarget, files: File[]): Event {
  const event = new Event('drop', { cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { types: files.length ? ['Files'] : [], files } });
  target.dispatchEvent(event);
  return event;
}

describe('dropRole', () => {
  it.each([
    ['take.velkor', 'project-file'],
    ['TAKE.VELKOR', 'project-file'],
    ['line.mid', 'file'],
    ['line.MID', 'file'],
    ['line.Midi', 'file'],
    ['bass.wav', 'mix-file'],
    ['song.WAV', 'mix-file'],
    ['song.mp3', 'mix-file'],
    ['midi.wav', 'mix-file'],
  ])('%s -> %s', (name, role) => {
    expect(dropRole(name)).toBe(role);
  });
});

describe('window drops', () => {
  it('imports only the first file, in the role its name gives', async () => {
    const test = startTestStudio();
    const first = new File([''], 'line.MID');
    const event = drop(test.services.win as unknown as EventTarget, [first, new File([''], 'song.wav')]);
    expect(event.defaultPrevented).toBe(true);
    // A bass line: read as MIDI, and the song is not analysed.
    expect(test.services.importMidi).toHaveBeenCalledTimes(1);
    expect(test.services.importMidi).toHaveBeenCalledWith(first);
    expect(test.services.transcription.analyseTrack).not.toHaveBeenCalled();
  });

  it('swallows a drop during a load and ignores it', () => {
    const test = startTestStudio();
    test.studio.session.busy = true;
    const event = drop(test.services.win as unknown as EventTarget, [new File([''], 'song.wav')]);
    expect(event.defaultPrevented).toBe(true);
    expect(test.services.transcription.analyseTrack).not.toHaveBeenCalled();
  });

  it('leaves a drop without files alone', () => {
    const test = startTestStudio();
    const event = drop(test.services.win as unknown as EventTarget, []);
    expect(event.defaultPrevented).toBe(false);
  });
});

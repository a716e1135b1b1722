// What the MIDI import's end-to-end test and benchmark load into the real page.
export { importMidiBassline, loadMidiLineReader } from '../frontend/import/midi-bassline';
export { createMidiWorkerReader } from '../frontend/import/midi-worker-reader';
export { setLanguage } from '../frontend/text/text';

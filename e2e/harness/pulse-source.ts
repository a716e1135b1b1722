// A PulseAudio source the page can capture from: a null sink "feed" whose monitor is remapped to
// a source with a description, so WebKit offers it as a microphone with that label. Audio played
// into the sink with paplay reaches the page. Needs the PulseAudio of tools/with-test-display.
import { execFileSync, spawn } from 'node:child_process';
import { writeFloatWav } from './float-wav';

export interface PulseSource {
  /** Plays a WAV into the source; resolves when paplay has finished. */
  play(path: string): Promise<void>;
  unload(): void;
}

export function loadPulseSource(label: string): PulseSource {
  // The app's own output stays on the sink it had, so the song never reaches the source.
  const output = execFileSync('pactl', ['get-default-sink']).toString().trim();
  const modules = [
    execFileSync('pactl', ['load-module', 'module-null-sink', 'sink_name=feed']),
    execFileSync('pactl', ['load-module', 'module-remap-source', 'master=feed.monitor', 'source_name=feedin', `source_properties=device.description=${label}`]),
  ].map((out) => out.toString().trim());
  execFileSync('pactl', ['set-default-source', 'feedin']);
  execFileSync('pactl', ['set-default-sink', output]);
  return {
    play: (path) =>
      new Promise((resolve, reject) => {
        const player = spawn('paplay', ['-d', 'feed', path], { stdio: 'ignore' });
        player.on('error', reject);
        player.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`paplay exited with ${code}`))));
      }),
    unload() {
      for (const id of modules.reverse()) execFileSync('pactl', ['unload-module', id]);
    },
  };
}

export interface PlayedNote {
  midi: number;
  /** Onset in the file, seconds. */
  start: number;
  seconds: number;
}

/**
 * A bass line as a mono float WAV: each note a decaying tone with a second harmonic, soft edges,
 * silence between notes.
 */
export function writeBassLine(path: string, notes: readonly PlayedNote[], tailSeconds = 0.5, rate = 44100): void {
  const end = Math.max(...notes.map((n) => n.start + n.seconds)) + tailSeconds;
  const samples = new Float32Array(Math.ceil(end * rate));
  const edge = 0.01;
  for (const note of notes) {
    const hz = 440 * 2 ** ((note.midi - 69) / 12);
    const first = Math.round(note.start * rate);
    const count = Math.round(note.seconds * rate);
    for (let i = 0; i < count; i++) {
      const t = i / rate;
      const fade = Math.min(1, t / edge, (note.seconds - t) / edge);
      const phase = 2 * Math.PI * hz * t;
      samples[first + i] = 0.45 * fade * Math.exp(-t / 1.2) * (Math.sin(phase) + 0.3 * Math.sin(2 * phase));
    }
  }
  writeFloatWav(path, rate, [samples]);
}

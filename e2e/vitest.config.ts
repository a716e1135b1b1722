import { defineConfig } from 'vitest/config';

// The files whose tests depend on the machine's timing: they follow the real engine's audio clock or
// the capture road in real time, drive the real GTK dialogs and boxes with the keyboard, or read the
// web process's CPU and memory. On a loaded machine a test there can miss its window, so a failure is
// run once more (and named in the output). Every other file's tests must pass at the first run.
const machineTimed = [
  // audio clock and capture
  'e2e/player.e2e.ts',
  'e2e/studio-input.e2e.ts',
  'e2e/studio-mixer.e2e.ts',
  'e2e/studio-session.e2e.ts',
  'e2e/studio-memory.e2e.ts',
  'e2e/timeline-playhead.e2e.ts',
  'e2e/timeline-scrub.e2e.ts',
  // GTK dialogs, boxes and windows driven with the keyboard
  'e2e/confirm-box.e2e.ts',
  'e2e/note-list.e2e.ts',
  'e2e/project.e2e.ts',
  'e2e/studio-project.e2e.ts',
  'e2e/studio-refused-files.e2e.ts',
  'e2e/studio-session-import.e2e.ts',
  'e2e/studio-separation.e2e.ts',
  'e2e/studio-surfaces.e2e.ts',
  'e2e/timeline-note-names.e2e.ts',
  'e2e/two-windows.e2e.ts',
  'e2e/window-sizes.e2e.ts',
  // the web process's CPU
  'e2e/studio-idle.e2e.ts',
];

// End-to-end tests: the real engine, one app (or MiniBrowser) per test file, files run one after another.
export default defineConfig({
  test: {
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    reporters: ['default', './e2e/harness/retry-report.ts'],
    projects: [
      { extends: true, test: { name: 'machine-timed', include: machineTimed, retry: 1 } },
      { extends: true, test: { name: 'steady', include: ['e2e/**/*.e2e.ts'], exclude: machineTimed, retry: 0 } },
    ],
  },
});

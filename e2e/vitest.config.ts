import { defineConfig } from 'vitest/config';

// End-to-end tests: the real engine, one app (or MiniBrowser) per test file, files run one after another.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // The real engine's audio clock, capture road and dialogs run against the machine's load: a test
    // that fails is run once more, and one that fails twice fails the suite.
    retry: 1,
  },
});

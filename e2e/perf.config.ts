import { defineConfig } from 'vitest/config';

// Benchmarks in the real engine (run by ./bench, never by ./test): one app per file, one after another.
export default defineConfig({
  test: {
    include: ['e2e/**/*.perf.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 60_000,
  },
});

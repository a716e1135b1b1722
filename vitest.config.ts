import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['frontend/**/*.test.ts', 'tools/**/*.test.ts'],
    environment: 'node',
    // Some tests build files of tens of megabytes; on a busy machine that takes seconds.
    testTimeout: 30_000,
  },
});

import { defineConfig } from 'vitest/config';

// End-to-end tests: the real engine, one app (or MiniBrowser) per test file, files run one after another.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});

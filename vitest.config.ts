import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['frontend/**/*.test.ts', 'tools/**/*.test.ts'],
    environment: 'node',
  },
});

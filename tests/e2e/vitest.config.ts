import { defineConfig } from 'vitest/config';

// One client, one tarnwickd and one browser per file; files run one after another (the machine has two cores).
export default defineConfig({
  test: {
    include: ['*.e2e.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    pool: 'forks',
  },
});

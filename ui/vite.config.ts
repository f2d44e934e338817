/// <reference types="vitest/config" />
import { defineConfig, loadEnv } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { buildDefines } from './src/buildDefines';

const uiDir = path.dirname(fileURLToPath(import.meta.url));
const repoDir = path.resolve(uiDir, '..');
const pkg = JSON.parse(readFileSync(path.join(uiDir, 'package.json'), 'utf8')) as { version: string };

export default defineConfig(({ mode }) => {
  // Build settings come from the environment or a .env file (the repository's, then ui/'s).
  // Tests never depend on a developer's .env.
  const env = mode === 'test' ? {} : { ...loadEnv(mode, repoDir, ''), ...loadEnv(mode, uiDir, '') };
  return {
    plugins: [react(), tailwindcss()],
    define: buildDefines(mode, env, pkg.version),
    // The development server serves the interface to a browser on this machine only.
    server: { port: 1421, strictPort: true, host: '127.0.0.1' },
    preview: { port: 1421, strictPort: true, host: '127.0.0.1' },
    build: {
      outDir: 'dist',
      emptyOutDir: true,
      target: 'es2022',
    },
    test: {
      environment: 'jsdom',
      globals: true,
      setupFiles: ['./src/test/setup.ts'],
      include: ['src/**/*.test.{ts,tsx}'],
      restoreMocks: true,
      // Page tests render whole views in jsdom; on a loaded CI machine 5 s is too tight.
      testTimeout: 15000,
    },
  };
});

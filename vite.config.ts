import { defineConfig } from 'vite';
import { staticAssetsPlugin } from './frontend/build/static-assets-plugin.js';

// The page is built into the folder given by VELKOR_PAGE_OUT (the CMake build passes its own)
// and embedded into the host from there.
export default defineConfig({
  root: 'frontend',
  base: '/',
  publicDir: 'public',
  build: {
    outDir: process.env.VELKOR_PAGE_OUT ?? '../build/page',
    emptyOutDir: true,
    manifest: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  worker: { format: 'es' },
  // Fonts, emblem images, manifest and licence texts under their fixed names.
  plugins: [staticAssetsPlugin()],
});

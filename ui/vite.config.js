import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

// ui/dist/ (git-ignored) unless the command line names another folder: the
// CMake build passes --outDir with a folder of its build tree.
const dist = fileURLToPath(new URL('dist', import.meta.url));

export default defineConfig({
  // JSX through Preact's automatic runtime, without a framework plugin.
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    outDir: dist,
    emptyOutDir: true,
    // The policy forbids inline scripts other than the hashed theme script.
    modulePreload: { polyfill: false },
    // Images stay files in assets/ (the policy allows data: images, but the
    // asset table names them by path).
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    sourcemap: false,
    target: 'es2022',
    rollupOptions: {
      output: {
        // The style sheet carries the entry's name, like the script.
        assetFileNames: (asset) =>
          (asset.names ?? []).some((n) => n.endsWith('.css'))
            ? 'assets/index-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    include: ['tests/**/*.test.{js,jsx}'],
    environment: 'node',
    // Limits for a test that hangs, not measures. On a quiet machine the page
    // tests that take ten screenshots or walk a thousand cards need 10-15 s,
    // a poll settles within a second and a browser starts in one; on a busy
    // machine with two cores all of it takes several times longer. Every
    // bound here is well over five times the quiet figure.
    testTimeout: 240000,
    hookTimeout: 60000,
    // expect.poll waits 1 s by default: a page test's poll of a few browser
    // round trips gets Playwright's own 30 s instead, as its waits do.
    expect: { poll: { timeout: 30000 } },
    // Each page test drives its own browser: more than two at once starve
    // each other past the time-out on a busy machine, whatever its core count.
    maxWorkers: 2,
  },
});

// Renders the logo SVG sources into the committed PNG files.
// Run once after changing a drawing: node art/render.mjs (from ui/). Needs
// ImageMagick's convert for the favicon (apt-get install imagemagick).
import { readFile } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, '..');
const jobs = [
  { svg: 'monogram.svg', out: join(ui, 'src/assets/monogram.png'), w: 1130, h: 1300 },
  { svg: 'wordmark.svg', out: join(ui, 'src/assets/wordmark.png'), w: 1778, h: 210 },
  { svg: 'favicon.svg', out: join(here, 'favicon-256.png'), w: 256, h: 256 },
];

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
});
try {
  for (const job of jobs) {
    const page = await browser.newPage({ viewport: { width: job.w, height: job.h } });
    const svg = await readFile(join(here, job.svg), 'utf8');
    await page.setContent(
      `<html><body style="margin:0;background:transparent">${svg}</body></html>`,
    );
    await page.locator('svg').screenshot({ path: job.out, omitBackground: true });
    await page.close();
  }
} finally {
  await browser.close();
}
// The favicon: 32 x 32, 8-bit RGBA.
execFileSync('convert', [
  join(here, 'favicon-256.png'),
  '-filter',
  'Lanczos',
  '-resize',
  '32x32',
  '-define',
  'png:color-type=6',
  '-depth',
  '8',
  `PNG32:${join(ui, 'public/favicon.png')}`,
]);
rmSync(join(here, 'favicon-256.png'));

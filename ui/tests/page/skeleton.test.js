import { expect, test } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { DIST, inlineScripts } from './server.js';
import { callsOf, openApp, useBrowser } from './harness.js';

const env = useBrowser();

test('the built page shell holds one inline script and hashed assets', () => {
  const html = readFileSync(join(DIST, 'index.html'), 'utf8');
  expect(inlineScripts(html)).toHaveLength(1);
  expect(html).toMatch(
    /<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/,
  );
  expect(html).toMatch(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/);
  expect(html).toContain('<link rel="icon" type="image/png" href="/favicon.png" />');
  expect(html).toContain('<div id="root"></div>');
});

test('the page renders under the policy and reads the profiles', async () => {
  const app = await openApp(env, { storage: { 'torvek-theme': 'light' } });
  await app.page.locator('#root > *').first().waitFor();
  // The read is sent from an effect, which runs after the first paint.
  await callsOf(app, 'list_profiles');
  expect(await app.page.getAttribute('html', 'data-theme')).toBe('light');
  expect(app.problems).toEqual([]);
  await app.close();
});

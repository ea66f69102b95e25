// Layout at 1280 x 800, measured in the real browser: tables stay inside
// their panels (a table wider than its panel scrolls inside its frame, and
// its last column can be scrolled into view) and no axis label of the
// dashboard's charts leaves its card.
import { expect, test } from 'vitest';
import { openStartedApp, useBrowser } from './harness.js';
import { openingReplies } from './fixtures.js';
import { openServerPage } from './serverPage.js';
import { WAF } from './serverFixtures.js';
import { health, HISTORY, VERSION } from './dashboard_data.js';

const env = useBrowser();

// The WAF tab's panel, the table's frame and the table's head cells, in
// page pixels; `scrolled` first scrolls the frame to its far end.
async function wafGeometry(page, scrolled = false) {
  return page.evaluate((toEnd) => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, right: r.right };
    };
    const panel = document.querySelector('.ptab-body .panel');
    const frame = panel.querySelector('.table-wrap');
    if (toEnd) frame.scrollLeft = frame.scrollWidth;
    const area = document.querySelector('.page-content');
    return {
      panel: box(panel),
      frame: box(frame),
      frameScrolls: getComputedStyle(frame).overflowX,
      tableWidth: frame.querySelector('table').getBoundingClientRect().width,
      frameWidth: frame.clientWidth,
      heads: [...frame.querySelectorAll('th')].map((th) => ({ text: th.textContent, ...box(th) })),
      pageOverflow: area.scrollWidth - area.clientWidth,
    };
  }, scrolled);
}

async function openWaf(rows) {
  const app = await openServerPage(env, '로그', {
    'log.audit': { reply: [] },
    'log.waf': { reply: { ...WAF, rows } },
  });
  await app.page.getByRole('tab', { name: 'WAF', exact: true }).click();
  await app.page.locator('.ptab-body .data-table tbody tr').first().waitFor();
  await app.page.locator('.ptab-body .table-empty').waitFor({ state: 'detached' });
  return app;
}

test('the WAF table fits its panel; rows too wide for it scroll inside the frame to the last column', async () => {
  // The server's usual rows: every column, User-Agent last, is inside the frame.
  let app = await openWaf(WAF.rows);
  let g = await wafGeometry(app.page);
  expect(g.tableWidth).toBeLessThanOrEqual(g.frameWidth);
  const ua = g.heads.at(-1);
  expect(ua.text).toBe('User-Agent');
  expect(ua.right).toBeLessThanOrEqual(g.frame.right);
  expect(g.frame.right).toBeLessThanOrEqual(g.panel.right);
  await app.close();

  // Addresses and host names that cannot break make the table wider than any
  // panel: it scrolls in its frame, which stays inside the panel and the page.
  const wide = WAF.rows.map((row, i) => ({
    ...row,
    ip: `2001:db8:85a3:${i}::8a2e:370:7334`,
    host: `a-very-long-host-name-${i}.shop.example.com`.replaceAll('-', '_'),
  }));
  app = await openWaf(wide);
  g = await wafGeometry(app.page);
  expect(g.tableWidth).toBeGreaterThan(g.frameWidth);
  expect(g.frameScrolls).toBe('auto');
  expect(g.frame.left).toBeGreaterThanOrEqual(g.panel.left);
  expect(g.frame.right).toBeLessThanOrEqual(g.panel.right);
  expect(g.pageOverflow).toBe(0);
  g = await wafGeometry(app.page, true);
  const last = g.heads.at(-1);
  expect(last.text).toBe('User-Agent');
  expect(last.left).toBeGreaterThanOrEqual(g.frame.left);
  expect(last.right).toBeLessThanOrEqual(g.frame.right);
  expect(app.problems).toEqual([]);
  await app.close();
});

const T0 = new Date('2026-03-02T09:00:00+09:00').getTime();

// Every axis label of the charts that lies outside its card, as text.
const labelsOutside = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.dash-chart-card')].flatMap((card) => {
      const c = card.getBoundingClientRect();
      return [...card.querySelectorAll('.dash-axis-label')]
        .map((label) => ({ text: label.textContent, r: label.getBoundingClientRect() }))
        .filter(({ r }) => r.left < c.left || r.right > c.right)
        .map(({ text, r }) => `${text}: ${Math.round(r.left)}..${Math.round(r.right)}`);
    }),
  );

test('no axis label of the dashboard leaves its card, whatever the number of samples', async () => {
  const app = await openStartedApp(env, {
    replies: {
      ...openingReplies(),
      'rpc_call:server.version': { reply: VERSION },
      'rpc_call:server.update_history': { reply: HISTORY },
      'rpc_call:server.health': Array.from({ length: 40 }, (_, n) => health(n)),
    },
  });
  const page = app.page;
  await page.clock.install({ time: T0 - 5000 });
  await page.clock.pauseAt(T0);
  await page
    .locator('.fleet-card', { hasText: '본사-1' })
    .getByRole('button', { name: '열기' })
    .click();
  await page.clock.runFor(50);
  await page.locator('.statbar').waitFor();
  // Each health tick adds a sample. The time labels move to other samples as
  // the count grows, and at some counts the last one stands on the plot's
  // right edge; the value labels change with the largest value.
  const outside = {};
  for (let tick = 1; tick <= 32; tick++) {
    await page.clock.runFor(3000);
    const found = await labelsOutside(page);
    if (found.length > 0) outside[`after tick ${tick}`] = found;
  }
  expect(await page.locator('.dash-chart-card .dash-axis-x').count()).toBeGreaterThan(0);
  expect(outside).toEqual({});
  expect(app.problems).toEqual([]);
  await app.close();
});

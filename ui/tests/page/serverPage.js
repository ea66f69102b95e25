// Opens one server page of the interface for the page tests: a fleet of one
// connected server, opened from its card, then the page from the sidebar.
import { openStartedApp, screenshotPath } from './harness.js';
import { FLEET, FLEET_STATUSES, openingReplies } from './fixtures.js';

export const SERVER = FLEET[0];

// `rpc` maps "domain.op" to the answers of that operation (as in openApp).
export async function openServerPage(env, navLabel, rpc = {}, options = {}) {
  const replies = { ...openingReplies([SERVER], [FLEET_STATUSES[0]]), ...options.replies };
  for (const [route, steps] of Object.entries(rpc)) replies[`rpc_call:${route}`] = steps;
  const app = await openStartedApp(env, { ...options, replies });
  const page = app.page;
  await page.locator('.fleet-card').getByRole('button', { name: '열기' }).click();
  await page.locator('.topbar-back').waitFor();
  await page.locator('.sidebar-nav').getByRole('button', { name: navLabel, exact: true }).click();
  await page.locator('.page-head h1').waitFor();
  return app;
}

// The rpc_call records of one operation ("domain.op"), once `count` were sent.
export async function rpcOf(app, route, count = 1) {
  await app.page.waitForFunction(
    ([r, n]) =>
      window.__fake.calls.filter(
        (c) => c.cmd === 'rpc_call' && `${c.args.call.domain}.${c.args.call.op}` === r,
      ).length >= n,
    [route, count],
  );
  const all = await app.calls();
  return all
    .filter((c) => c.cmd === 'rpc_call' && `${c.args.call.domain}.${c.args.call.op}` === route)
    .map((c) => c.args.call);
}

// Every rpc_call sent so far, as "domain.op", without the dashboard's own
// ("server.*"), which it sends when the server is opened.
export async function rpcRoutes(app) {
  const all = await app.calls();
  return all
    .filter((c) => c.cmd === 'rpc_call' && c.args.call.domain !== 'server')
    .map((c) => `${c.args.call.domain}.${c.args.call.op}`);
}

// The texts of a table's body cells, row by row.
export function tableTexts(locator) {
  return locator
    .locator('tbody tr')
    .evaluateAll((rows) =>
      rows.map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent)),
    );
}

// Screenshots of the page in both themes (and at 960 x 640 when asked).
export async function shoot(app, name, { small = false } = {}) {
  const page = app.page;
  const start = await page.getAttribute('html', 'data-theme');
  for (const theme of ['dark', 'light']) {
    if ((await page.getAttribute('html', 'data-theme')) !== theme) {
      await page.locator('.topbar .icon-btn').first().click();
    }
    await page.waitForTimeout(300);
    await page.screenshot({ path: screenshotPath(`${name}-${theme}-1280x800`) });
    if (small) {
      await page.setViewportSize({ width: 960, height: 640 });
      await page.waitForTimeout(150);
      await page.screenshot({ path: screenshotPath(`${name}-${theme}-960x640`) });
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  }
  if ((await page.getAttribute('html', 'data-theme')) !== start) {
    await page.locator('.topbar .icon-btn').first().click();
  }
}

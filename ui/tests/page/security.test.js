// The security page: its tabs, every change asking in the confirmation
// dialog first with the exact rpc_call sent after "확인", failures, servers
// that lack an operation, hostile texts and screenshots.
import { afterAll, beforeAll, expect, test } from 'vitest';
import { callsOf, openApp, screenshotPath, startBrowser, toastOf } from './harness.js';
import { FLEET, FLEET_STATUSES } from './fixtures.js';
import { blacklistPage, NETS, OVERVIEW, PORTS, WHITELIST } from './security_data.js';

let env;
beforeAll(async () => { env = await startBrowser(); });
afterAll(async () => { await env?.close(); });

const SECURITY = {
  'rpc_call:network.firewall.ports': { reply: PORTS },
  'rpc_call:security.overview': { reply: OVERVIEW },
  'rpc_call:network.blacklist': { reply: blacklistPage(120, 1) },
  'rpc_call:network.bl_nets': { reply: NETS },
  'rpc_call:network.whitelist': { reply: WHITELIST },
};

// Opens the first server's security page.
async function openSecurity(rpc = {}, options = {}) {
  const app = await openApp(env, {
    ...options,
    replies: {
      list_profiles: { reply: FLEET },
      get_active_profile: { reply: FLEET[0] },
      fleet_statuses: { reply: FLEET_STATUSES },
      poll_fleet: { reply: FLEET_STATUSES },
      set_active_profile: { reply: null },
      poll_profile: { reply: FLEET_STATUSES[0] },
      'rpc_call:server.health': { hold: true },
      ...SECURITY,
      ...rpc,
    },
  });
  await callsOf(app, 'fleet_statuses', 2);
  await app.page.locator('.fleet-card', { hasText: '본사-1' }).getByRole('button', { name: '열기' }).click();
  await app.page.getByRole('button', { name: '보안' }).click();
  await app.page.locator('.ptabs').waitFor();
  return app;
}

const tab = (app, name) => app.page.getByRole('tab', { name }).click();

test('screenshots of the security tabs in both themes', async () => {
  for (const theme of ['dark', 'light']) {
    for (const [width, height] of [[1280, 800], [960, 640]]) {
      const app = await openSecurity({}, { viewport: { width, height }, storage: { 'torvek-theme': theme } });
      const page = app.page;
      await page.locator('.data-table tbody tr').first().waitFor();
      await page.waitForTimeout(300);
      await page.screenshot({ path: screenshotPath(`security-ports-${theme}-${width}x${height}`) });
      await page.locator('.page-content').evaluate((e) => { e.scrollTop = 10000; });
      await page.screenshot({ path: screenshotPath(`security-ports-${theme}-${width}x${height}-end`) });
      await tab(app, '블랙리스트');
      await page.locator('.pager').waitFor();
      await page.waitForTimeout(300);
      await page.screenshot({ path: screenshotPath(`security-blacklist-${theme}-${width}x${height}`) });
      await tab(app, '화이트리스트');
      await page.locator('.data-table tbody tr td.font-mono').first().waitFor();
      await page.waitForTimeout(300);
      await page.screenshot({ path: screenshotPath(`security-whitelist-${theme}-${width}x${height}`) });
      await page.getByRole('button', { name: /내 IP 긴급 추가/ }).click();
      await page.waitForTimeout(300);
      await page.screenshot({ path: screenshotPath(`security-confirm-${theme}-${width}x${height}`) });
      expect(app.problems).toEqual([]);
      await app.close();
    }
  }
});

// A page that throws while it draws fails in its own frame: the sidebar, the
// top bar and the other pages keep working, and another page or server starts
// afresh. The dashboard throws here on a health reply whose host name is an
// object that cannot be turned into text.
import { expect, test } from 'vitest';
import { callsOf, openStartedApp, useBrowser } from './harness.js';
import { health } from './dashboard_data.js';
import { FLEET, FLEET_STATUSES, openingReplies } from './fixtures.js';

const env = useBrowser();

const HEALTH = 'rpc_call:server.health';
const HOSTILE = health(0, { hostname: { toString: 'no text' } });

async function openFailing(servers = 1) {
  const app = await openStartedApp(env, {
    replies: {
      ...openingReplies(FLEET.slice(0, servers), FLEET_STATUSES.slice(0, servers)),
      [HEALTH]: HOSTILE,
    },
  });
  await app.page.locator('.fleet-card').first().getByRole('button', { name: '열기' }).click();
  await failure(app.page).waitFor();
  return app;
}

const failure = (page) => page.locator('.page-content .page-failure');
const setHealth = (page, step) =>
  page.evaluate(([route, s]) => window.__fake.setReply(route, s), [HEALTH, step]);
// The dashboard drawn from a sound reading.
const dashboardDrawn = (page) =>
  page.locator('.page-content .statbar-item', { hasText: 'web-01' }).waitFor();

test('the failure shows in the page area with its text; the sidebar, the top bar and other pages work', async () => {
  const app = await openFailing();
  const page = app.page;
  const frame = failure(page);
  expect(await frame.getAttribute('role')).toBe('alert');
  expect(await frame.locator('h2').textContent()).toBe('이 화면을 표시하지 못했습니다');
  expect(await frame.locator('p').textContent()).toBe(
    '화면을 그리는 중 오류가 발생했습니다. 다른 화면과 서버 연결은 그대로 쓸 수 있습니다. 문제를 알릴 때 아래 오류 내용을 함께 전해 주세요.',
  );
  expect(await frame.locator('.page-failure-text').textContent()).toMatch(/^TypeError: \S/);
  expect(await frame.getByRole('button').allTextContents()).toEqual(['다시 시도', '메인으로']);
  // Caught: nothing reached the window as an uncaught error.
  expect(app.problems).toEqual([]);

  // The frame around it is whole and answers.
  expect(await page.locator('.topbar-title').textContent()).toBe('대시보드');
  expect(await page.locator('.nav-group-label-server').textContent()).toBe(FLEET[0].label);
  await page.locator('.topbar').getByRole('button', { name: '새로고침' }).click();
  await callsOf(app, 'poll_fleet', 2);

  // Another page draws in the same area; the dashboard, opened again, is new.
  await page.locator('.sidebar-nav').getByRole('button', { name: '웹사이트', exact: true }).click();
  await page.locator('.page-head h1', { hasText: '웹사이트' }).waitFor();
  expect(await failure(page).count()).toBe(0);
  await setHealth(page, health(1));
  await page.locator('.sidebar-nav').getByRole('button', { name: '대시보드', exact: true }).click();
  await dashboardDrawn(page);
  expect(await failure(page).count()).toBe(0);
  expect(app.problems).toEqual([]);
  await app.close();
});

test('"다시 시도" draws the page again, a later throw is caught too, another server starts afresh, "메인으로" goes home', async () => {
  const app = await openFailing(2);
  const page = app.page;
  await setHealth(page, health(1));
  await failure(page).getByRole('button', { name: '다시 시도' }).click();
  await dashboardDrawn(page);

  // A throw on a later refresh of the page fails in the frame as well.
  await setHealth(page, HOSTILE);
  await failure(page).waitFor();

  // The other server's dashboard starts without the failure.
  await setHealth(page, health(2));
  await page.evaluate((p) => window.__fake.setReply('get_active_profile', { reply: p }), FLEET[1]);
  await page.locator('.topbar-select').selectOption('p2');
  await expect
    .poll(() => page.locator('.nav-group-label-server').textContent())
    .toBe(FLEET[1].label);
  await dashboardDrawn(page);
  expect(await failure(page).count()).toBe(0);

  await setHealth(page, HOSTILE);
  await failure(page).getByRole('button', { name: '메인으로' }).click();
  await page.locator('.fleet-grid').waitFor();
  expect(await page.locator('.topbar-title').textContent()).toBe('메인');
  expect(app.problems).toEqual([]);
  await app.close();
});

// The read-only server pages: sites, databases, schedule and settings.
import { expect, test } from 'vitest';
import { toastOf, useBrowser } from './harness.js';
import { openServerPage, rpcOf, rpcRoutes, shoot, tableTexts } from './serverPage.js';
import { CRON, ENGINES, MYSQL_DBS, SETTINGS, SITES } from './serverFixtures.js';

const env = useBrowser();

const call = (domain, op, args = {}) => ({ profileId: 'p1', domain, op, args });

test('sites: the read sent, rows with domains and ports, refresh while loading, screenshots', async () => {
  const app = await openServerPage(env, '웹사이트', {
    'site.list': [{ reply: SITES }, { hold: true }],
  });
  const page = app.page;
  expect(await rpcOf(app, 'site.list')).toEqual([call('site', 'list')]);
  const table = page.locator('.data-table');
  await page.locator('.page-content tbody tr', { hasText: 'shop.example.com' }).first().waitFor();
  expect(await tableTexts(table)).toEqual([
    [
      'shop.example.com',
      'shop.example.com, www.shop.example.com, shop.example.com:8080',
      '/var/www/shop',
      '8.2',
      '운영',
    ],
    ['blog', '-', '/var/www/blog', '-', '중지'],
    ['api-gateway', 'api.example.com:443', '/srv/api', '8.3', '운영'],
  ]);
  expect(await page.locator('.page-head p').textContent()).toBe('본사-1 · 호스팅 사이트 목록');
  expect(await page.locator('.section-head .badge').textContent()).toBe('3');
  expect(await page.locator('.panel-note').textContent()).toBe(
    '상세·생성·삭제 등은 웹 패널에서 진행하세요.',
  );
  await shoot(app, 'sites');

  const refresh = page.locator('.page-head').getByRole('button', { name: '새로고침' });
  await refresh.click();
  await expect.poll(() => tableTexts(table)).toEqual([['불러오는 중…']]);
  expect(await refresh.isDisabled()).toBe(true);
  await page.evaluate(() => window.__fake.release('rpc_call:site.list', { reply: [] }));
  await expect.poll(() => tableTexts(table)).toEqual([['등록된 사이트가 없습니다.']]);
  expect(await refresh.isDisabled()).toBe(false);
  expect(app.problems).toEqual([]);
  await app.close();
});

test('an operation the server does not offer: its text in the error panel and a toast', async () => {
  const text = 'RPC 오류: site.list 는 아직 구현되지 않았습니다';
  const app = await openServerPage(env, '웹사이트', {
    'site.list': [{ reject: text }, { reply: SITES }],
  });
  const page = app.page;
  expect(await toastOf(app, 'bad')).toBe(text);
  expect(await page.locator('.page-content .error-text').textContent()).toBe(text);
  expect(await page.locator('.page-content .data-table').count()).toBe(0);
  expect(await page.locator('.page-content .scope-list').count()).toBe(0);
  await page.locator('.page-head').getByRole('button', { name: '새로고침' }).click();
  await page.locator('.page-content .data-table').waitFor();
  expect(await page.locator('.page-content .error-text').count()).toBe(0);
  await app.close();
});

test('databases: the first installed engine, objects per engine, a failed list, refresh', async () => {
  const many = {
    rows: Array.from({ length: 250 }, (_, i) => ({ id: i + 1, db_name: `db_${i + 1}` })),
  };
  const app = await openServerPage(env, '데이터베이스', {
    // The first engine listed is not installed: the first installed one is chosen.
    'database.engines': { reply: [ENGINES[2], ENGINES[0], ENGINES[1]] },
    'database.list': [
      { reply: MYSQL_DBS },
      { reply: many },
      { reject: '권한이 없습니다' },
      { reply: MYSQL_DBS },
    ],
  });
  const page = app.page;
  const [engines, objects] = [page.locator('.panel').nth(0), page.locator('.panel').nth(1)];
  expect(await rpcOf(app, 'database.engines')).toEqual([call('database', 'engines')]);
  expect(await rpcOf(app, 'database.list')).toEqual([
    call('database', 'list', { engine: 'mysql' }),
  ]);
  await objects.locator('tbody tr', { hasText: 'shop' }).waitFor();
  expect(await tableTexts(engines)).toEqual([
    ['Redis', '-', '아니오', '중지', '설치되지 않음'],
    ['MySQL', '8.0.36', '예', '실행 중', '-'],
    ['PostgreSQL', '16.2', '예', '중지', '서비스 중지됨'],
  ]);
  expect(await engines.locator('tr.row-active').textContent()).toContain('MySQL');
  expect(await objects.locator('h2').textContent()).toBe('객체 (mysql)');
  const rows = await tableTexts(objects);
  expect(rows.map((r) => r[0])).toEqual(['shop', 'blog', 'analytics']);
  expect(rows[0][1]).toBe(JSON.stringify(MYSQL_DBS.rows[0]));
  expect(rows[2][1]).toBe(`${JSON.stringify(MYSQL_DBS.rows[2]).slice(0, 120)}…`);
  await shoot(app, 'database');

  // Another engine by a click on its row: 250 entries, 200 rows.
  await engines.locator('tr', { hasText: 'PostgreSQL' }).click();
  expect((await rpcOf(app, 'database.list', 2))[1].args).toEqual({ engine: 'postgres' });
  await expect.poll(() => objects.locator('.badge').textContent()).toBe('250');
  expect(await objects.locator('tbody tr').count()).toBe(200);
  expect(await objects.locator('h2').textContent()).toBe('객체 (postgres)');

  // A failed object list: a toast and an empty table, no error panel.
  await engines.locator('tr', { hasText: 'Redis' }).click();
  expect(await toastOf(app, 'bad')).toBe('권한이 없습니다');
  expect(await tableTexts(objects)).toEqual([['항목 없음 (또는 엔진 미선택)']]);
  expect(await page.locator('.page-content .error-text').count()).toBe(0);

  // Refresh: the engines and the selected engine's objects together.
  const before = (await rpcRoutes(app)).length;
  await page.locator('.page-head').getByRole('button', { name: '새로고침' }).click();
  await rpcOf(app, 'database.list', 4);
  expect((await rpcRoutes(app)).slice(before)).toEqual(['database.engines', 'database.list']);
  expect((await rpcOf(app, 'database.list', 4))[3].args).toEqual({ engine: 'redis' });
  expect(app.problems).toEqual([]);
  await app.close();
});

test('databases: all engines uninstalled selects the first; no engines loads no objects', async () => {
  const none = [{ ...ENGINES[2] }, { ...ENGINES[0], installed: false }];
  let app = await openServerPage(env, '데이터베이스', {
    'database.engines': { reply: none },
    'database.list': { reply: [] },
  });
  expect((await rpcOf(app, 'database.list'))[0].args).toEqual({ engine: 'redis' });
  await app.close();

  app = await openServerPage(env, '데이터베이스', { 'database.engines': { reply: {} } });
  const page = app.page;
  await expect.poll(() => tableTexts(page.locator('.panel').nth(0))).toEqual([['엔진 정보 없음']]);
  expect(await tableTexts(page.locator('.panel').nth(1))).toEqual([
    ['항목 없음 (또는 엔진 미선택)'],
  ]);
  expect(await page.locator('.panel').nth(1).locator('h2').textContent()).toBe('객체 ');
  expect(await rpcRoutes(app)).not.toContain('database.list');
  await app.close();
});

test('schedule: items, tasks and a reply without either', async () => {
  const app = await openServerPage(env, '스케줄', {
    'cron.list': [{ reply: CRON }, { reply: { tasks: [CRON.items[1]] } }, { reply: { ok: true } }],
  });
  const page = app.page;
  expect(await rpcOf(app, 'cron.list')).toEqual([call('cron', 'list')]);
  const table = page.locator('.data-table');
  await table.locator('tbody tr', { hasText: '야간' }).waitFor();
  const rows = await tableTexts(table);
  expect(rows.map((r) => r.slice(0, 5))).toEqual([
    ['야간 DB 백업', '백업', '매일 03:00', '예', 'success'],
    ['로그 정리', '-', '*/30 * * * *', '아니오', '-'],
    ['인증서 갱신', '셸', '매주 월 04:15', '예', 'failed'],
  ]);
  expect(rows[0][5]).toBe('2025. 12. 30. 오전 8:00:00');
  expect(rows[1][5]).toBe('-');
  expect(await table.locator('tbody tr').first().locator('td').nth(2).getAttribute('title')).toBe(
    '0 3 * * *',
  );
  await shoot(app, 'schedule');
  const refresh = page.locator('.page-head').getByRole('button', { name: '새로고침' });
  await refresh.click();
  await expect.poll(() => tableTexts(table)).toEqual([rows[1]]);
  await refresh.click();
  await expect.poll(() => tableTexts(table)).toEqual([['예약된 작업이 없습니다.']]);
  await app.close();
});

test('settings: plain values by key, sensitive ones masked and not copyable, copy and a refused copy', async () => {
  const app = await openServerPage(env, '설정', { 'settings.get': { reply: SETTINGS } });
  const page = app.page;
  await app.context.grantPermissions(['clipboard-read', 'clipboard-write'], {
    origin: env.server.url,
  });
  expect(await rpcOf(app, 'settings.get')).toEqual([call('settings', 'get')]);
  const table = page.locator('.data-table');
  await table.waitFor();
  expect(await tableTexts(table)).toEqual([
    ['admin_email', 'ops@example.com', '복사'],
    ['auto_update', 'true', '복사'],
    ['desktop_api_token', '••••••••', '복사'],
    ['monkey', '••••••••', '복사'],
    ['panel_port', '9443', '복사'],
    ['site_root', '/var/www', '복사'],
    ['ssh_private_path', '••••••••', '복사'],
  ]);
  expect(await page.locator('.section-head .badge').textContent()).toBe('7');
  expect(await page.content()).not.toContain('tok_live_abcdef');
  const copyOf = (key) =>
    table.locator('tr', { hasText: key }).getByRole('button', { name: '복사' });
  expect(await copyOf('monkey').isDisabled()).toBe(true);
  expect(await copyOf('monkey').getAttribute('title')).toBe('민감값은 복사할 수 없습니다');
  expect(await copyOf('site_root').getAttribute('title')).toBe('값 복사');
  await shoot(app, 'settings');

  await copyOf('site_root').click();
  expect(await toastOf(app, 'ok')).toBe('복사했습니다');
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('/var/www');
  await app.context.clearPermissions();
  await page.evaluate(() => {
    navigator.clipboard.writeText = () =>
      Promise.reject(new DOMException('denied', 'NotAllowedError'));
  });
  await copyOf('panel_port').click();
  expect(await toastOf(app, 'bad')).toBe('클립보드 복사에 실패했습니다');
  await app.close();
});

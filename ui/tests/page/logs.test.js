// The logs page's row-log tabs: audit (paged by the server), journal, SSH,
// firewall and WAF (paged on the page), and the quiet panel of a server
// without the operation.
import { expect, test } from 'vitest';
import { toastOf, useBrowser } from './harness.js';
import { openServerPage, rpcOf, rpcRoutes, shoot, tableTexts } from './serverPage.js';
import { AUDIT_ROWS, journal, WAF } from './serverFixtures.js';

const env = useBrowser();

const tab = (page, name) => page.getByRole('tab', { name, exact: true });
const body = (page) => page.locator('.ptab-body');
const refresh = (page) => page.locator('.page-head').getByRole('button', { name: '새로고침' });
const jsonOf = async (app, route, n) => {
  await rpcOf(app, route, n);
  const all = await app.page.evaluate(() =>
    window.__fake.calls.filter((c) => c.cmd === 'rpc_call').map((c) => c.json),
  );
  return all.filter((j) =>
    j.includes(`"domain":"${route.split('.')[0]}","op":"${route.split('.')[1]}"`),
  );
};

test('audit: the first page, filters sent only on 검색 in their order, paging by 50, screenshots', async () => {
  const fifty = Array.from({ length: 50 }, (_, i) => ({
    id: i,
    ts: 1767207600 + i,
    level: 'INFO',
    category: 'site',
    ip: '',
    message: `항목 ${i}`,
  }));
  const app = await openServerPage(env, '로그', {
    'log.audit': [
      { reply: { rows: AUDIT_ROWS } },
      { reply: fifty },
      { reply: [] },
      { reply: fifty },
      { reply: AUDIT_ROWS },
    ],
  });
  const page = app.page;
  expect(await rpcOf(app, 'log.audit')).toEqual([
    { profileId: 'p1', domain: 'log', op: 'audit', args: { limit: 50, offset: 0 } },
  ]);
  expect(
    await page.getByRole('tablist', { name: '로그 탭' }).getByRole('tab').allTextContents(),
  ).toEqual(['앱 로그', '시스템', 'SSH', '방화벽 · 공격', 'WAF', '소프트웨어', '사이트', 'Cron']);
  expect(await tab(page, '앱 로그').getAttribute('aria-selected')).toBe('true');
  const table = body(page).locator('.data-table');
  await table.locator('tbody tr', { hasText: '자동 차단' }).waitFor();
  const rows = await tableTexts(table);
  expect(rows.map((r) => r.slice(1))).toEqual([
    ['INFO', 'desktop', '203.0.113.7', '데스크탑 토큰으로 로그인'],
    ['WARN', 'security', '198.51.100.9', 'SSH 로그인 실패 5회 — 자동 차단'],
    ['ERROR', 'backup', '-', '백업 실패: 디스크 공간 부족'],
    ['debug', 'system', '-', '스케줄러 틱'],
  ]);
  expect(await table.locator('.badge').evaluateAll((b) => b.map((x) => x.className))).toEqual([
    'badge info',
    'badge warning',
    'badge danger',
    'badge muted',
  ]);
  expect(await body(page).locator('.pager').textContent()).toBe('이전1–4다음');
  await shoot(app, 'logs-audit', { small: true });

  // Choices wait for 검색; its arguments in their order, dates as local day bounds.
  await page.getByRole('combobox', { name: '레벨' }).selectOption('WARN');
  await page.getByRole('combobox', { name: '카테고리' }).selectOption('security');
  await page.getByLabel('시작일').fill('2026-01-05');
  await page.getByLabel('종료일').fill('2026-01-05');
  await page.getByRole('searchbox', { name: '앱 로그 검색' }).fill('  차단 ');
  expect(await rpcRoutes(app)).toEqual(['log.audit']);
  await page.getByRole('searchbox', { name: '앱 로그 검색' }).press('Enter');
  const [, sent] = await jsonOf(app, 'log.audit', 2);
  expect(sent).toContain(
    '"args":{"limit":50,"offset":0,"level":"WARN","category":"security","q":"차단","from_ts":1767538800,"to_ts":1767625199}',
  );

  // A full page allows 다음; an empty next page reads 51–50.
  const next = body(page).getByRole('button', { name: '다음' });
  await expect.poll(() => next.isDisabled()).toBe(false);
  await next.click();
  expect((await rpcOf(app, 'log.audit', 3))[2].args.offset).toBe(50);
  await expect.poll(() => body(page).locator('.pager').textContent()).toBe('이전51–50다음');
  expect(await tableTexts(table)).toEqual([['로그가 없습니다.']]);
  expect(await next.isDisabled()).toBe(true);

  // The refresh button reloads the offset shown; showing the tab again starts at 0.
  await refresh(page).click();
  expect((await rpcOf(app, 'log.audit', 4))[3].args.offset).toBe(50);
  await tab(page, 'SSH').click();
  await tab(page, '앱 로그').click();
  const fifth = (await rpcOf(app, 'log.audit', 5))[4].args;
  expect(fifth).toMatchObject({ offset: 0, level: 'WARN', category: 'security', q: '차단' });
  expect(app.problems).toEqual([]);
  await app.close();
});

test('system journal: units and rows on showing, 500 rows in 10 client pages, filters, a reply {ok: false}', async () => {
  const app = await openServerPage(env, '로그', {
    'log.audit': { reply: [] },
    'log.units': [{ reply: { units: ['nginx.service', 'sshd.service'] } }, { reject: '시간 초과' }],
    'log.system': [
      { reply: { rows: journal(500) } },
      { reply: journal(3) },
      { reply: { ok: false, error: '저널을 읽을 수 없습니다' } },
      { reply: [] },
    ],
  });
  const page = app.page;
  await tab(page, '시스템').click();
  expect(await rpcOf(app, 'log.units')).toEqual([
    { profileId: 'p1', domain: 'log', op: 'units', args: {} },
  ]);
  expect((await rpcOf(app, 'log.system'))[0].args).toEqual({ limit: 500 });
  const pager = body(page).locator('.pager');
  await expect.poll(() => pager.textContent()).toBe('1-50 / 500건이전1 / 10다음');
  expect(await body(page).locator('tbody tr').count()).toBe(50);
  expect(await body(page).locator('.section-head .badge').textContent()).toBe('500');
  const units = page.getByRole('combobox', { name: '서비스 유닛' });
  expect(await units.locator('option').allTextContents()).toEqual([
    '전체 시스템',
    'nginx.service',
    'sshd.service',
  ]);
  for (let i = 0; i < 9; i += 1) await pager.getByRole('button', { name: '다음' }).click();
  expect(await pager.textContent()).toBe('451-500 / 500건이전10 / 10다음');
  expect(await pager.getByRole('button', { name: '다음' }).isDisabled()).toBe(true);
  expect(await body(page).locator('tbody tr').first().locator('td').last().textContent()).toBe(
    '메시지 451',
  );

  await units.selectOption('nginx.service');
  await page.getByRole('combobox', { name: '최소 심각도' }).selectOption('4');
  await page.getByRole('searchbox', { name: '시스템 로그 검색' }).fill(' oom ');
  await body(page).getByRole('button', { name: '검색' }).click();
  const [, sent] = await jsonOf(app, 'log.system', 2);
  expect(sent).toContain('"args":{"limit":500,"unit":"nginx.service","priority":"4","q":"oom"}');
  await expect.poll(() => pager.textContent()).toBe('1-3 / 3건이전1 / 1다음');

  // {ok: false, error} is a failure: its text, the scopes, a toast.
  await refresh(page).click();
  expect(await toastOf(app, 'bad')).toBe('저널을 읽을 수 없습니다');
  expect(await body(page).locator('.error-text').textContent()).toBe('저널을 읽을 수 없습니다');
  expect(await body(page).locator('.scope-list li').allTextContents()).toEqual([
    'audit.read',
    'system.read',
    'system.*',
  ]);
  expect((await rpcOf(app, 'log.units')).length).toBe(1);

  // Showing the tab again: the units fail and keep their entries; the empty journal pages as 0-0.
  await tab(page, 'SSH').click();
  await tab(page, '시스템').click();
  await rpcOf(app, 'log.units', 2);
  await expect.poll(() => pager.textContent()).toBe('0-0 / 0건이전1 / 1다음');
  expect(await tableTexts(body(page).locator('.data-table'))).toEqual([
    ['시스템 로그가 없습니다.'],
  ]);
  expect(await units.locator('option').count()).toBe(3);
  await app.close();
});

test('SSH without the operation: the quiet panel and no toast; firewall errors name their scopes', async () => {
  const app = await openServerPage(env, '로그', {
    'log.audit': { reply: [] },
    'log.ssh': { reject: 'RPC 오류: log.ssh 아직 구현되지 않았습니다' },
    'log.firewall': [
      { reject: '권한 부족' },
      {
        reply: {
          rows: [
            { time: 'Jan  1 10:00:00', level: 'WARN', cc: 'CN', message: 'NFT_SCAN 22,23,80' },
          ],
        },
      },
    ],
  });
  const page = app.page;
  await page.clock.install();
  await tab(page, 'SSH').click();
  expect((await rpcOf(app, 'log.ssh'))[0].args).toEqual({ limit: 300 });
  await body(page).locator('.unavailable-msg').waitFor();
  expect(await body(page).locator('h2').textContent()).toBe('SSH 접속 / 인증 로그');
  expect(await body(page).locator('.unavailable-msg').textContent()).toBe(
    '패널 웹에서 확인하세요.',
  );
  expect(await body(page).locator('.panel-note').textContent()).toBe(
    '이 서버 패널에 해당 로그 조회 API가 없거나 토큰 권한이 부족합니다. 패널을 업데이트하거나 웹 로그 뷰어를 사용하세요.',
  );
  await page.clock.runFor(100);
  expect(await page.locator('.toast').count()).toBe(0);
  await shoot(app, 'logs-unavailable');

  await tab(page, '방화벽 · 공격').click();
  expect(await toastOf(app, 'bad')).toBe('권한 부족');
  expect(await body(page).locator('.scope-list li').allTextContents()).toEqual([
    'audit.read',
    'firewall.*',
    'network.read',
    'security.*',
  ]);
  expect(await page.getByText('차단된 공격 로그가 없습니다.').count()).toBe(0);
  // Read again: until the read succeeds its count reads "-".
  await page.evaluate(() =>
    window.__fake.setReply('rpc_call:log.firewall', [
      { hold: true },
      {
        reply: {
          rows: [
            { time: 'Jan  1 10:00:00', level: 'WARN', cc: 'CN', message: 'NFT_SCAN 22,23,80' },
          ],
        },
      },
    ]),
  );
  await refresh(page).click();
  const table = body(page).locator('.data-table');
  await table.waitFor();
  expect(await body(page).locator('.section-head .badge').textContent()).toBe('-');
  expect(await tableTexts(table)).toEqual([['불러오는 중…']]);
  await page.evaluate(() =>
    window.__fake.release('rpc_call:log.firewall', { reply: { rows: [] } }),
  );
  await expect.poll(() => tableTexts(table)).toEqual([['차단된 공격 로그가 없습니다.']]);
  expect(await body(page).locator('.section-head .badge').textContent()).toBe('0');
  await refresh(page).click();
  await expect
    .poll(() => tableTexts(table))
    .toEqual([['Jan  1 10:00:00', 'WARN', 'CN NFT_SCAN 22,23,80']]);
  expect(await body(page).locator('.panel-note').textContent()).toBe(
    'nftables 미허용 포트·포트스캔 (NFT_SCAN)',
  );
  await app.close();
});

test('WAF: filters in their order, the note from the reply, status and rule badges, times without zones', async () => {
  const app = await openServerPage(env, '로그', {
    'log.audit': { reply: [] },
    'log.waf': [
      { reply: WAF },
      { reply: { exists: false, rows: [WAF.rows[0]] } },
      { reply: [WAF.rows[0]] },
    ],
  });
  const page = app.page;
  await tab(page, 'WAF').click();
  expect((await rpcOf(app, 'log.waf'))[0].args).toEqual({ limit: 300 });
  const table = body(page).locator('.data-table');
  await table.locator('tbody tr', { hasText: 'sqlmap' }).waitFor();
  expect(await body(page).locator('.panel-note').textContent()).toBe(
    '최근 1200줄을 읽어 3건이 조건에 맞습니다. (/var/log/nginx/waf.log)',
  );
  expect(await tableTexts(table)).toEqual([
    [
      '2026-01-01 10:20:30',
      'KR 203.0.113.50',
      '403',
      'SQL 삽입 sqli 자동차단',
      'shop.example.com',
      "GET /item?id=1' OR '1'='1",
      'sqlmap/1.7',
    ],
    [
      '2026-01-01 10:21:00.123',
      '198.51.100.4',
      '429',
      'bot bot',
      'api.example.com',
      'POST /login',
      'python-requests/2.31',
    ],
    ['2026-01-01 10:22:00', '192.0.2.1', '429', '-', 'blog', 'TRACE /', 'curl/8'],
  ]);
  const badges = await table
    .locator('tbody tr')
    .evaluateAll((rows) =>
      rows.map((r) => [...r.querySelectorAll('.badge')].map((b) => b.className)),
    );
  expect(badges).toEqual([
    ['badge danger', 'badge danger', 'badge muted'],
    ['badge warning', 'badge warning'],
    ['badge danger', 'badge warning'],
  ]);
  await shoot(app, 'logs-waf', { small: true });
  // In a narrow window each time stays on one line; the table scrolls sideways.
  await page.setViewportSize({ width: 960, height: 640 });
  const lineCounts = await table.locator('td.time-cell').evaluateAll((cells) =>
    cells.map((c) => {
      const range = document.createRange();
      range.selectNodeContents(c);
      return range.getClientRects().length;
    }),
  );
  expect(lineCounts).toEqual([1, 1, 1]);
  await page.setViewportSize({ width: 1280, height: 800 });

  await page.getByRole('combobox', { name: '규칙' }).selectOption('traversal');
  await page.getByRole('combobox', { name: '상태코드' }).selectOption('429');
  await page.getByRole('searchbox', { name: 'WAF 로그 검색' }).fill(' 203.0.113.50 ');
  await body(page).getByLabel('공격 시그니처만').check();
  await body(page).getByRole('button', { name: '검색' }).click();
  const [, sent] = await jsonOf(app, 'log.waf', 2);
  expect(sent).toContain(
    '"args":{"limit":300,"rule":"traversal","status":"429","q":"203.0.113.50","hard":"1"}',
  );
  await expect
    .poll(() => body(page).locator('.panel-note').textContent())
    .toBe('WAF 로그 파일이 아직 없습니다.');
  // A bare list is no WAF reply: no rows.
  await refresh(page).click();
  await expect.poll(() => tableTexts(table)).toEqual([['WAF 차단 로그가 없습니다.']]);
  await app.close();
});

test('loads of different tabs overlap; each writes only its own tab', async () => {
  const app = await openServerPage(env, '로그', {
    'log.audit': [{ hold: true }, { reply: [] }],
    'log.ssh': { reply: [{ time: 't1', level: 'INFO', message: 'ssh 행' }] },
  });
  const page = app.page;
  await page.clock.install();
  await rpcOf(app, 'log.audit');
  expect(await refresh(page).isDisabled()).toBe(true);
  await tab(page, 'SSH').click();
  await body(page).locator('tbody tr', { hasText: 'ssh 행' }).waitFor();
  expect(await refresh(page).isDisabled()).toBe(false);
  await page.evaluate(
    (rows) => window.__fake.release('rpc_call:log.audit', { reply: rows }),
    AUDIT_ROWS,
  );
  await page.clock.runFor(50);
  expect(await tableTexts(body(page).locator('.data-table'))).toEqual([['t1', 'INFO', 'ssh 행']]);
  await app.close();
});

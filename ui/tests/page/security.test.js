// The security page: its tabs, every change asking in the confirmation
// dialog first with the exact rpc_call sent after "확인", failures, servers
// that lack an operation, hostile texts and screenshots.
import { expect, test } from 'vitest';
import { openStartedApp, screenshotPath, toastOf, useBrowser } from './harness.js';
import { openingReplies } from './fixtures.js';
import { blacklistPage, NETS, OVERVIEW, PORTS, WHITELIST } from './security_data.js';

const env = useBrowser();

const SECURITY = {
  'rpc_call:network.firewall.ports': { reply: PORTS },
  'rpc_call:security.overview': { reply: OVERVIEW },
  'rpc_call:network.blacklist': { reply: blacklistPage(120, 1) },
  'rpc_call:network.bl_nets': { reply: NETS },
  'rpc_call:network.whitelist': { reply: WHITELIST },
  'rpc_call:firewall.icmp': { reply: { ok: true } },
  'rpc_call:firewall.port_action': { reply: { ok: true } },
  'rpc_call:blacklist.add': { reply: { ok: true } },
  'rpc_call:blacklist.remove': { reply: { ok: true } },
  'rpc_call:whitelist.add': { reply: { ok: true } },
  'rpc_call:whitelist.remove': { reply: { ok: true } },
};

// The row whose first cell reads exactly `text`.
const rowOf = (app, text) =>
  app.page.locator('tbody tr').filter({
    has: app.page.locator('td:first-child', {
      hasText: new RegExp(`^${text.replace(/\./g, '\\.')}$`),
    }),
  });
const refresh = (app) =>
  app.page.locator('.ptab-body .toolbar').getByRole('button', { name: '새로고침' }).click();

// Opens the first server's security page.
async function openSecurity(rpc = {}, options = {}) {
  const app = await openStartedApp(env, {
    ...options,
    replies: { ...openingReplies(), 'rpc_call:server.health': { hold: true }, ...SECURITY, ...rpc },
  });
  await app.page
    .locator('.fleet-card', { hasText: '본사-1' })
    .getByRole('button', { name: '열기' })
    .click();
  await app.page.getByRole('button', { name: '보안' }).click();
  await app.page.locator('.ptabs').waitFor();
  return app;
}

const tab = (app, name) => app.page.getByRole('tab', { name }).click();

// The page's rpc_calls (the dashboard, shown first on opening, left out).
const rpcOf = async (app) =>
  (await app.calls())
    .filter((c) => c.cmd === 'rpc_call' && c.args.call.domain !== 'server')
    .map((c) => c.args.call);
const rpcAfter = async (app, n) => (await rpcOf(app)).slice(n);
const names = (calls) => calls.map((c) => `${c.domain}.${c.op}`);
const setReply = (app, key, step) =>
  app.page.evaluate(([k, st]) => window.__fake.setReply(k, st), [key, step]);
const cells = (app, panel) =>
  app.page
    .locator(`.panel:has(h2:text("${panel}")) tbody tr`)
    .evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
const dialog = (app) => app.page.getByRole('dialog');
const confirmText = async (app) => [
  await dialog(app).locator('#modal-title').textContent(),
  await dialog(app).locator('.modal-body').textContent(),
];
const yes = (app) => dialog(app).getByRole('button', { name: '확인' }).click();

test('firewall: reads, status bar, ports and policy; the ICMP switch waits for the server and asks first', async () => {
  const app = await openSecurity({
    'rpc_call:network.firewall.ports': [
      { hold: true },
      { reply: { ...PORTS, icmp_allowed: false } },
    ],
  });
  const page = app.page;
  expect(await page.locator('.page-head p').textContent()).toBe(
    '본사-1 · 방화벽 · 자동 차단 · 접근 통제',
  );
  const tabs = page.getByRole('tablist', { name: '보안 탭' }).getByRole('tab');
  expect(await tabs.allTextContents()).toEqual(['방화벽 포트', '블랙리스트', '화이트리스트']);
  expect(await tabs.evaluateAll((t) => t.map((x) => x.getAttribute('aria-selected')))).toEqual([
    'true',
    'false',
    'false',
  ]);
  await expect
    .poll(() => rpcOf(app).then(names))
    .toEqual(['network.firewall.ports', 'security.overview']);
  expect((await rpcOf(app)).map((c) => c.args)).toEqual([{}, {}]);
  expect((await rpcOf(app)).every((c) => c.profileId === 'p1' && !('timeoutSecs' in c))).toBe(true);

  // Until the ports reply has told the ICMP state, the switch is disabled.
  const toggle = page.getByRole('switch', { name: 'ICMP(ping) 허용' });
  expect(await toggle.isDisabled()).toBe(true);
  await page.evaluate(
    (r) => window.__fake.release('rpc_call:network.firewall.ports', { reply: r }),
    PORTS,
  );
  await expect.poll(() => toggle.isDisabled()).toBe(false);
  expect(await toggle.isChecked()).toBe(true);
  const stat = await page
    .locator('.statbar-item')
    .evaluateAll((e) =>
      e.map((x) => [x.children[0].textContent, x.children[1].textContent, x.children[1].className]),
    );
  expect(stat).toEqual([
    ['방화벽 상태', '강제 적용', 'statbar-val'],
    ['허용 포트 수', '4', 'statbar-val'],
    ['ICMP(ping) 허용', '예', 'statbar-val'],
    ['차단 IP', '120', 'statbar-val tone-danger'],
    ['화이트리스트', '3', 'statbar-val'],
  ]);
  expect(await cells(app, '방화벽 허용 포트')).toEqual([
    ['22', 'tcp', 'SSH', '2025. 12. 18. 오전 4:33:20', '삭제'],
    ['443', 'tcp', 'HTTPS', '2025. 12. 18. 오전 4:35:00', '삭제'],
    ['51820', 'udp', '-', '-', '삭제'],
    ['8443', 'tcp', '-', '-', '삭제'],
  ]);
  expect(
    await page.locator('.panel:has(h2:text("방화벽 허용 포트")) .panel-note').textContent(),
  ).toBe('미허용 포트 접속 시도는 자동 감지·차단');
  expect(await page.locator('.kv-row').allTextContents()).toEqual([
    '로그인 실패300초 내 5회',
    '무단 40460초 내 40회',
    '포트스캔30초 내 포트 8개 · 히트 3',
    '자동차단 기간첫 차단 7일 임시 → 3회째부터 영구',
  ]);

  // Cancelling leaves the switch and the server as they were.
  await toggle.click();
  expect(await confirmText(app)).toEqual(['ICMP 차단', 'ICMP(ping)을 차단합니다.']);
  expect(await toggle.isChecked()).toBe(true);
  await dialog(app).getByRole('button', { name: '취소' }).click();
  expect(await toggle.isChecked()).toBe(true);

  const n = (await rpcOf(app)).length;
  await toggle.click();
  await yes(app);
  expect(await toastOf(app, 'ok')).toBe('ICMP 차단으로 설정했습니다');
  expect(await page.locator('.modal').count()).toBe(0);
  await expect
    .poll(() => rpcAfter(app, n).then(names))
    .toEqual(['firewall.icmp', 'network.firewall.ports']);
  expect((await rpcAfter(app, n))[0].args).toEqual({ enabled: false });
  await expect.poll(() => toggle.isChecked()).toBe(false);
  expect(await toggle.isDisabled()).toBe(false);
  expect(app.problems).toEqual([]);
  await app.close();
});

test('firewall: a port is added and deleted only after "확인", with the exact arguments; a refused change keeps the fields', async () => {
  const app = await openSecurity({
    'rpc_call:firewall.port_action': [
      { reply: { ok: true } },
      { reply: { ok: true } },
      { reject: 'RPC 오류: 포트 범위가 잘못되었습니다' },
    ],
  });
  const page = app.page;
  await page.locator('.data-table tbody tr td.font-mono').first().waitFor();
  const field = page.getByLabel('허용할 포트 번호');
  const add = page.getByRole('button', { name: '포트 추가' });
  for (const typed of ['abc', '0', '']) {
    await field.fill(typed);
    await add.click();
    expect(await toastOf(app, 'info')).toBe('포트를 입력하세요');
    expect(await page.locator('.modal').count()).toBe(0);
  }
  expect(names(await rpcOf(app))).toEqual(['network.firewall.ports', 'security.overview']);

  await field.fill('8080');
  await page.getByLabel('프로토콜').selectOption('udp');
  await page.getByLabel('포트 메모').fill('WireGuard');
  await add.click();
  expect(await confirmText(app)).toEqual(['포트 추가', '8080/udp 를 허용 목록에 추가합니다.']);
  await yes(app);
  expect(await toastOf(app, 'ok')).toBe('추가했습니다');
  await expect
    .poll(() => rpcAfter(app, 2).then(names))
    .toEqual(['firewall.port_action', 'network.firewall.ports', 'security.overview']);
  expect((await rpcAfter(app, 2))[0].args).toEqual({
    port: 8080,
    proto: 'udp',
    action: 'add',
    note: 'WireGuard',
  });
  expect(await field.inputValue()).toBe('');
  expect(await page.getByLabel('프로토콜').inputValue()).toBe('udp');
  expect(await page.getByLabel('포트 메모').inputValue()).toBe('WireGuard');

  await rowOf(app, '443').getByRole('button', { name: '삭제' }).click();
  expect(await confirmText(app)).toEqual(['포트 삭제', '443/tcp 를 삭제합니다.']);
  await yes(app);
  await expect
    .poll(() => rpcAfter(app, 5).then(names))
    .toEqual(['firewall.port_action', 'network.firewall.ports', 'security.overview']);
  expect((await rpcAfter(app, 5))[0].args).toEqual({ port: 443, proto: 'tcp', action: 'remove' });

  // A refused change: its text as a "bad" toast, the field kept, nothing reloaded.
  await field.fill('70000');
  await add.click();
  await yes(app);
  expect(await toastOf(app, 'bad')).toBe('RPC 오류: 포트 범위가 잘못되었습니다');
  expect(await field.inputValue()).toBe('70000');
  expect(names(await rpcAfter(app, 8))).toEqual(['firewall.port_action']);
  await app.close();
});

test('blacklist: pages of 50, a trimmed search, blocks with and without a duration, a release and the ranges', async () => {
  // The address pages in the order the page asks for them; the last one
  // answers every later load.
  const app = await openSecurity({
    'rpc_call:network.blacklist': [
      { reply: blacklistPage(120, 1) },
      { reply: blacklistPage(120, 2) },
      { reply: blacklistPage(120, 3) },
      { reply: { rows: [], total: 0 } },
      { reply: blacklistPage(3, 1) },
    ],
  });
  const page = app.page;
  const now = new Date('2026-03-02T10:00:00.750+09:00').getTime();
  await page.clock.setFixedTime(now);
  await tab(app, '블랙리스트');
  await page.locator('.pager').waitFor();
  const sent = await rpcAfter(app, 2);
  expect(sent.map((c) => [`${c.domain}.${c.op}`, c.args])).toEqual([
    ['network.blacklist', { page: 1, per: 50, q: '' }],
    ['network.bl_nets', {}],
    ['security.overview', {}],
  ]);
  expect(await page.locator('.statbar-item').allTextContents()).toEqual([
    '차단 IP 총계120',
    '최근 24시간 차단17',
    '화이트리스트3',
  ]);
  expect(
    await page.locator('.section-head:has(h2:text("블랙리스트 IP")) .badge').textContent(),
  ).toBe('120');
  const rows = await cells(app, '블랙리스트 IP');
  expect(rows).toHaveLength(50);
  expect(rows.slice(0, 3).map((r) => [r[0], r[1], r[2], r[5]])).toEqual([
    ['198.51.100.0', '포트스캔 (NFT_SCAN)', 'autoban', '해제'],
    ['198.51.100.1', 'SSH 로그인 실패 5회', 'manual', '해제'],
    ['198.51.100.2', '-', 'autoban', '해제'],
  ]);
  expect(rows[0][4]).toBe('영구');
  expect(await cells(app, '장기 차단 대역 (/24 집계)')).toEqual([
    ['45.133.1.0/24', '12', '포트스캔 집계', 'autoban'],
    ['185.220.101.0/24', '7', 'SSH 무차별 대입', 'autoban'],
    ['103.145.13.0/24', '4', '-', '-'],
  ]);

  // 120 addresses make 3 pages.
  const pager = page.locator('.pager');
  const prev = pager.getByRole('button', { name: '이전' });
  const next = pager.getByRole('button', { name: '다음' });
  expect(await pager.locator('.text-muted').textContent()).toBe('1 / 3');
  expect(await prev.isDisabled()).toBe(true);
  await next.click();
  await expect.poll(() => pager.locator('.text-muted').textContent()).toBe('2 / 3');
  await next.click();
  await expect.poll(() => cells(app, '블랙리스트 IP').then((r) => r.length)).toBe(20);
  expect(await pager.locator('.text-muted').textContent()).toBe('3 / 3');
  expect(await next.isDisabled()).toBe(true);

  // A search starts again on page 1, without the blanks typed around it.
  await page.getByLabel('블랙리스트 검색').fill('  1.2.3 ');
  await page.getByLabel('블랙리스트 검색').press('Enter');
  await expect.poll(() => cells(app, '블랙리스트 IP')).toEqual([["'1.2.3' 검색 결과가 없습니다."]]);
  let calls = (await rpcOf(app)).filter((c) => c.op === 'blacklist');
  expect(calls.map((c) => c.args)).toEqual(
    [1, 2, 3, 1].map((p, i) => ({ page: p, per: 50, q: i === 3 ? '1.2.3' : '' })),
  );
  expect(await pager.count()).toBe(0);
  await page.getByRole('button', { name: '검색 초기화' }).click();
  await expect.poll(() => cells(app, '블랙리스트 IP').then((r) => r.length)).toBe(3);
  expect(await page.getByLabel('블랙리스트 검색').inputValue()).toBe('');
  calls = (await rpcOf(app)).filter((c) => c.op === 'blacklist');
  expect(calls.at(-1).args).toEqual({ page: 1, per: 50, q: '' });

  // Blocking: an empty address only asks for one.
  const block = page.getByRole('button', { name: '수동 차단' });
  await page.getByLabel('차단할 IP 주소').fill('   ');
  await block.click();
  expect(await toastOf(app, 'info')).toBe('IP를 입력하세요');
  expect(await page.locator('.modal').count()).toBe(0);

  // One hour, no reason: now in whole seconds + 3600, and the default note.
  await page.getByLabel('차단할 IP 주소').fill(' 203.0.113.50 ');
  await page.getByLabel('차단 유지 기간').selectOption({ label: '1시간' });
  await block.click();
  expect(await confirmText(app)).toEqual([
    '수동 차단',
    ' 203.0.113.50  를 블랙리스트에 추가합니다.',
  ]);
  let n = (await rpcOf(app)).length;
  await yes(app);
  expect(await toastOf(app, 'ok')).toBe('차단했습니다');
  await expect
    .poll(() => rpcAfter(app, n).then(names))
    .toEqual(['blacklist.add', 'network.blacklist', 'security.overview']);
  expect((await rpcAfter(app, n))[0].args).toEqual({
    ip: '203.0.113.50',
    note: '데스크탑',
    expires: Math.floor(now / 1000) + 3600,
  });
  expect(await page.getByLabel('차단할 IP 주소').inputValue()).toBe('');
  expect(await page.getByLabel('차단 유지 기간').inputValue()).toBe('60');

  // For good, with a reason: no "expires" at all.
  await page.getByLabel('차단 유지 기간').selectOption({ label: '영구 차단' });
  await page.getByLabel('차단할 IP 주소').fill('192.0.2.66');
  await page.getByLabel('차단 사유').fill('스캐너');
  await block.click();
  n = (await rpcOf(app)).length;
  await yes(app);
  await expect
    .poll(() => rpcAfter(app, n).then(names))
    .toEqual(['blacklist.add', 'network.blacklist', 'security.overview']);
  expect((await rpcAfter(app, n))[0].args).toEqual({ ip: '192.0.2.66', note: '스캐너' });

  // A release reloads the addresses, then the ranges and the overview.
  await rowOf(app, '198.51.100.1').getByRole('button', { name: '해제' }).click();
  expect(await confirmText(app)).toEqual(['차단 해제', '198.51.100.1 차단을 해제합니다.']);
  n = (await rpcOf(app)).length;
  await yes(app);
  expect(await toastOf(app, 'ok')).toBe('해제했습니다');
  await expect
    .poll(() => rpcAfter(app, n).then(names))
    .toEqual(['blacklist.remove', 'network.blacklist', 'network.bl_nets', 'security.overview']);
  expect((await rpcAfter(app, n))[0].args).toEqual({ ip: '198.51.100.1' });

  // 150 ranges: all counted, the first 100 drawn; a failed range load is a note.
  const many = {
    rows: Array.from({ length: 150 }, (_, i) => ({ cidr: `10.${i}.0.0/24`, hosts: i })),
  };
  await setReply(app, 'rpc_call:network.bl_nets', { reply: many });
  await refresh(app);
  const ranges = page.locator('.section-head:has(h2:text("장기 차단 대역")) .badge');
  await expect.poll(() => ranges.textContent()).toBe('150개');
  expect(await cells(app, '장기 차단 대역 (/24 집계)')).toHaveLength(100);
  await setReply(app, 'rpc_call:network.bl_nets', {
    reject: 'RPC 오류: 권한이 없습니다 (network.read)',
  });
  await setReply(app, 'rpc_call:security.overview', {
    reject: 'RPC 오류: 허용되지 않은 call: security.overview',
  });
  await refresh(app);
  // A failed range read counts nothing: "-", not "0개".
  await expect.poll(() => ranges.textContent()).toBe('-');
  expect(
    await page.locator('.panel:has(h2:text("장기 차단 대역")) .panel-note').textContent(),
  ).toBe('RPC 오류: 권한이 없습니다 (network.read)');
  await expect.poll(() => page.locator('.statbar').count()).toBe(0);
  expect(await page.locator('.toast-bad').count()).toBe(0);

  // Leaving the tab and coming back starts again on page 1 with no search.
  await page.getByLabel('블랙리스트 검색').fill('abc');
  await page.getByLabel('블랙리스트 검색').press('Enter');
  await tab(app, '화이트리스트');
  n = (await rpcOf(app)).length;
  await tab(app, '블랙리스트');
  await expect
    .poll(() => rpcAfter(app, n).then((c) => c.filter((x) => x.op === 'blacklist')[0]?.args))
    .toEqual({ page: 1, per: 50, q: '' });
  expect(await page.getByLabel('블랙리스트 검색').inputValue()).toBe('');
  expect(app.problems).toEqual([]);
  await app.close();
});

test('whitelist: the older operation where the newer one is missing, my IP in an emergency, additions and removals', async () => {
  const app = await openSecurity({
    'rpc_call:network.whitelist': { reject: 'RPC 오류: 아직 구현되지 않았습니다' },
    'rpc_call:whitelist.list': { reply: WHITELIST },
    'rpc_call:whitelist.add': [
      { reply: { ok: true } },
      { reply: { ok: true } },
      { reject: 'RPC 오류: 잘못된 IP 주소입니다' },
    ],
    'rpc_call:whitelist.remove': { reply: { ok: true } },
  });
  const page = app.page;
  await tab(app, '화이트리스트');
  await expect.poll(() => cells(app, '화이트리스트 IP').then((r) => r.length)).toBe(3);
  expect(names(await rpcAfter(app, 2))).toEqual(['network.whitelist', 'whitelist.list']);
  expect(await page.locator('.toast').count()).toBe(0);
  const rows = await cells(app, '화이트리스트 IP');
  expect(rows[1]).toEqual(['192.0.2.10', '-', '-', '영구', '삭제']);
  expect(rows[0].slice(0, 2)).toEqual(['203.0.113.7', '데스크탑']);
  expect(
    await page.locator('.section-head:has(h2:text("화이트리스트 IP")) .badge').textContent(),
  ).toBe('3');
  expect(await page.getByLabel('화이트리스트 메모').inputValue()).toBe('데스크탑');

  // This computer's address as the server sees it.
  const mine = page.getByRole('button', { name: '내 IP 긴급 추가 (203.0.113.7)' });
  await mine.click();
  expect(await confirmText(app)).toEqual([
    '화이트리스트 추가',
    '203.0.113.7 를 "본사-1" 화이트리스트에 추가합니다.',
  ]);
  let n = (await rpcOf(app)).length;
  await yes(app);
  expect(await toastOf(app, 'ok')).toBe('추가했습니다');
  await expect
    .poll(() => rpcAfter(app, n).then(names))
    .toEqual(['whitelist.add', 'network.whitelist', 'whitelist.list']);
  expect((await rpcAfter(app, n))[0].args).toEqual({ note: '데스크탑', ip: '203.0.113.7' });

  // Without a known address and with an empty field the server takes the
  // address the request comes from: no "ip" in the arguments.
  await page.evaluate(() =>
    window.__fake.emit('fleet-status', {
      profileId: 'p1',
      state: 'Connected',
      error: null,
      version: '0.1.52',
      selfIp: null,
      serverTime: null,
      lastOkAt: null,
    }),
  );
  const plain = page.getByRole('button', { name: '내 IP 긴급 추가', exact: true });
  await plain.waitFor();
  await page.getByLabel('화이트리스트 메모').fill('출장');
  await plain.click();
  expect(await confirmText(app)).toEqual([
    '화이트리스트 추가',
    '서버가 본 내 IP를 "본사-1" 화이트리스트에 추가합니다.',
  ]);
  n = (await rpcOf(app)).length;
  await yes(app);
  await expect
    .poll(() => rpcAfter(app, n).then(names))
    .toEqual(['whitelist.add', 'network.whitelist', 'whitelist.list']);
  expect((await rpcAfter(app, n))[0].args).toEqual({ note: '출장' });

  // A refused addition keeps the field and frees the buttons again.
  await page.getByLabel('추가할 IP 주소').fill(' 300.1.1.1 ');
  await page.getByRole('button', { name: '추가', exact: true }).click();
  expect(await confirmText(app)).toEqual([
    '화이트리스트 추가',
    '300.1.1.1 를 "본사-1" 화이트리스트에 추가합니다.',
  ]);
  n = (await rpcOf(app)).length;
  await yes(app);
  expect(await toastOf(app, 'bad')).toBe('RPC 오류: 잘못된 IP 주소입니다');
  expect((await rpcAfter(app, n)).map((c) => c.args)).toEqual([{ note: '출장', ip: '300.1.1.1' }]);
  expect(await page.getByLabel('추가할 IP 주소').inputValue()).toBe(' 300.1.1.1 ');
  expect(await page.getByRole('button', { name: '추가', exact: true }).isDisabled()).toBe(false);

  await rowOf(app, '192.0.2.10').getByRole('button', { name: '삭제' }).click();
  expect(await confirmText(app)).toEqual(['화이트리스트 삭제', '192.0.2.10 를 삭제합니다.']);
  n = (await rpcOf(app)).length;
  await yes(app);
  await expect
    .poll(() => rpcAfter(app, n).then(names))
    .toEqual(['whitelist.remove', 'network.whitelist', 'whitelist.list']);
  expect((await rpcAfter(app, n))[0].args).toEqual({ ip: '192.0.2.10' });
  expect(app.problems).toEqual([]);
  await app.close();
});

test('a server without the overview: "-" in the status bar, ports counted from the list, no policy; failed reads toast', async () => {
  const app = await openSecurity({
    'rpc_call:security.overview': { reject: 'RPC 오류: 허용되지 않은 call: security.overview' },
    'rpc_call:network.whitelist': { reply: { rows: [] } },
    'rpc_call:whitelist.list': { reject: '연결 오류: 연결이 끊어졌습니다' },
  });
  const page = app.page;
  await page.locator('.data-table tbody tr td.font-mono').first().waitFor();
  await expect
    .poll(() => page.locator('.statbar-item').allTextContents())
    .toEqual(['방화벽 상태-', '허용 포트 수4', 'ICMP(ping) 허용예', '차단 IP-', '화이트리스트-']);
  expect(await page.locator('.kv-row').count()).toBe(0);
  expect(await page.locator('.toast').count()).toBe(0);

  // The whitelist: an object from the newer operation, then the older one
  // fails: the table says why, not that the list is empty.
  await tab(app, '화이트리스트');
  expect(await toastOf(app, 'bad')).toBe('연결 오류: 연결이 끊어졌습니다');
  expect(await cells(app, '화이트리스트 IP')).toEqual([['연결 오류: 연결이 끊어졌습니다']]);
  expect(
    await page.locator('.section-head:has(h2:text("화이트리스트 IP")) .badge').textContent(),
  ).toBe('-');
  expect(
    await page
      .locator('.ptab-body .toolbar')
      .getByRole('button', { name: '새로고침' })
      .isDisabled(),
  ).toBe(false);

  await page.evaluate(() =>
    window.__fake.setReply('rpc_call:network.firewall.ports', {
      reject: 'RPC 오류: 토큰 권한이 부족합니다',
    }),
  );
  await tab(app, '방화벽 포트');
  await expect
    .poll(() => page.locator('.toast-bad').textContent())
    .toBe('RPC 오류: 토큰 권한이 부족합니다');
  expect(await cells(app, '방화벽 허용 포트')).toEqual([['RPC 오류: 토큰 권한이 부족합니다']]);
  expect(await page.getByRole('switch', { name: 'ICMP(ping) 허용' }).isDisabled()).toBe(true);
  await app.close();
});

// The status bar's items as [key, value].
const statItems = (app) =>
  app.page
    .locator('.statbar-item')
    .evaluateAll((e) => e.map((x) => [x.children[0].textContent, x.children[1].textContent]));

test('a server that is down: the tables say why and the counts read "-" until a read succeeds', async () => {
  const down = { reject: '연결 오류: 연결이 거부되었습니다' };
  const app = await openSecurity({
    'rpc_call:network.firewall.ports': [down, down, { reply: PORTS }],
    'rpc_call:security.overview': down,
    'rpc_call:network.blacklist': down,
    'rpc_call:network.bl_nets': down,
  });
  const page = app.page;
  expect(await toastOf(app, 'bad')).toBe('연결 오류: 연결이 거부되었습니다');
  // Long after the toast has gone, nothing claims an empty server.
  await page.locator('.toast').waitFor({ state: 'detached' });
  expect(await statItems(app)).toEqual([
    ['방화벽 상태', '-'],
    ['허용 포트 수', '-'],
    ['ICMP(ping) 허용', '-'],
    ['차단 IP', '-'],
    ['화이트리스트', '-'],
  ]);
  const failedCell = page.locator('.panel:has(h2:text("방화벽 허용 포트")) td.table-empty');
  expect(await failedCell.textContent()).toBe('연결 오류: 연결이 거부되었습니다');
  expect(await failedCell.getAttribute('class')).toContain('error-text');
  expect(await page.getByText('항목 없음').count()).toBe(0);

  // A second failed read changes nothing; the next good one brings the rows back.
  await refresh(app);
  await expect.poll(() => rpcOf(app).then((c) => c.length)).toBe(4);
  expect(await cells(app, '방화벽 허용 포트')).toEqual([['연결 오류: 연결이 거부되었습니다']]);
  await refresh(app);
  await expect.poll(() => cells(app, '방화벽 허용 포트').then((r) => r.length)).toBe(4);
  expect((await statItems(app))[1]).toEqual(['허용 포트 수', '4']);

  // The blacklist: its table, its count badge and the ranges' badge.
  await tab(app, '블랙리스트');
  await expect
    .poll(() => cells(app, '블랙리스트 IP'))
    .toEqual([['연결 오류: 연결이 거부되었습니다']]);
  expect(
    await page.locator('.section-head .badge').evaluateAll((b) => b.map((x) => x.textContent)),
  ).toEqual(['-', '-']);
  expect(await page.getByText('차단된 IP가 없습니다.').count()).toBe(0);
  expect(app.problems).toEqual([]);
  await page.screenshot({ path: screenshotPath('security-down-blacklist-dark') });
  await app.close();
});

test('a change answered {ok: false} is refused: its text, else "알 수 없는 오류"; the fields kept, nothing reloaded', async () => {
  const app = await openSecurity({
    'rpc_call:firewall.port_action': {
      reply: { ok: false, error: 'RPC 오류: 포트가 이미 허용되어 있습니다' },
    },
    'rpc_call:firewall.icmp': { reply: { ok: false } },
  });
  const page = app.page;
  // The page's own clock: "nothing reloaded" holds for all it would do within 300 ms.
  await page.clock.install();
  await rowOf(app, '443').waitFor();
  const field = page.getByLabel('허용할 포트 번호');
  await field.fill('443');
  await page.getByLabel('포트 메모').fill('다시');
  await page.getByRole('button', { name: '포트 추가' }).click();
  let n = (await rpcOf(app)).length;
  await yes(app);
  expect(await toastOf(app, 'bad')).toBe('RPC 오류: 포트가 이미 허용되어 있습니다');
  expect(await page.locator('.toast-ok').count()).toBe(0);
  expect(await field.inputValue()).toBe('443');
  expect(await page.getByLabel('포트 메모').inputValue()).toBe('다시');
  await page.clock.runFor(300);
  expect(names(await rpcAfter(app, n))).toEqual(['firewall.port_action']);

  // The ICMP switch keeps the server's value after a refusal without a text.
  const toggle = page.getByRole('switch', { name: 'ICMP(ping) 허용' });
  n = (await rpcOf(app)).length;
  await toggle.click();
  await yes(app);
  await expect.poll(() => page.locator('.toast-bad').textContent()).toBe('알 수 없는 오류');
  expect(await toggle.isChecked()).toBe(true);
  expect(await toggle.isDisabled()).toBe(false);
  expect(names(await rpcAfter(app, n))).toEqual(['firewall.icmp']);
  expect(app.problems).toEqual([]);
  await app.close();
});

test('server texts holding markup are shown as text on the security page', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const app = await openSecurity({
    'rpc_call:network.firewall.ports': {
      reply: { ports: [{ port: 22, proto: evil, note: evil }], icmp_allowed: true },
    },
    'rpc_call:network.blacklist': {
      reply: { rows: [{ ip: evil, reason: evil, source: evil }], total: 1 },
    },
    'rpc_call:network.bl_nets': { reply: { rows: [{ cidr: evil, reason: evil }] } },
    'rpc_call:network.whitelist': { reply: [evil, { ip: '192.0.2.1', note: evil }] },
    'rpc_call:blacklist.remove': { reject: evil },
  });
  const page = app.page;
  await expect
    .poll(() => cells(app, '방화벽 허용 포트'))
    .toEqual([['22', evil, evil, '-', '삭제']]);
  await page.getByRole('button', { name: '삭제' }).click();
  expect(await page.locator('.modal-body').textContent()).toBe(`22/${evil} 를 삭제합니다.`);
  await dialog(app).getByRole('button', { name: '취소' }).click();
  await tab(app, '블랙리스트');
  await expect
    .poll(() => cells(app, '블랙리스트 IP').then((r) => r[0]?.slice(0, 3)))
    .toEqual([evil, evil, evil]);
  expect((await cells(app, '장기 차단 대역 (/24 집계)'))[0]).toEqual([evil, '-', evil, '-']);
  await page.getByRole('button', { name: '해제' }).click();
  expect(await page.locator('.modal-body').textContent()).toBe(`${evil} 차단을 해제합니다.`);
  await yes(app);
  expect(await toastOf(app, 'bad')).toBe(evil);
  await tab(app, '화이트리스트');
  await expect
    .poll(() => cells(app, '화이트리스트 IP').then((r) => r.map((x) => x.slice(0, 2))))
    .toEqual([
      [evil, '-'],
      ['192.0.2.1', evil],
    ]);
  expect(await page.locator('#root img:not(.logo-symbol):not(.logo-wordmark-img)').count()).toBe(0);
  expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
  await app.close();
});

test.each(['dark', 'light'])('screenshots of the security tabs in the %s theme', async (theme) => {
  for (const [width, height] of [
    [1280, 800],
    [960, 640],
  ]) {
    const app = await openSecurity(
      {},
      { viewport: { width, height }, storage: { 'torvek-theme': theme } },
    );
    const page = app.page;
    const name = (what) => screenshotPath(`security-${what}-${theme}-${width}x${height}`);
    await page.locator('.data-table tbody tr td.font-mono').first().waitFor();
    await page.locator('.kv-row').first().waitFor();
    // Let the switch and the navigation finish their transitions.
    await page.waitForTimeout(250);
    await page.screenshot({ path: name('ports') });
    await page.locator('.page-content').evaluate((e) => {
      e.scrollTop = 10000;
    });
    await page.screenshot({ path: name('ports-end') });
    await tab(app, '블랙리스트');
    await page.locator('.pager').waitFor();
    await page.screenshot({ path: name('blacklist') });
    await tab(app, '화이트리스트');
    await page.locator('.data-table tbody tr td.font-mono').first().waitFor();
    await page.screenshot({ path: name('whitelist') });
    await page.getByRole('button', { name: /내 IP 긴급 추가/ }).click();
    // The dialog's entrance takes 0.22 s.
    await page.waitForTimeout(300);
    await page.screenshot({ path: name('confirm') });
    expect(app.problems).toEqual([]);
    await app.close();
  }
});

// The dashboard: its reads, the 3000 ms re-query chain, the readings drawn
// from them, servers that lack an operation, hostile texts and screenshots.
import { expect, test } from 'vitest';
import { callsOf, openStartedApp, screenshotPath, useBrowser } from './harness.js';
import { openingReplies } from './fixtures.js';
import { health, HISTORY, VERSION } from './dashboard_data.js';
import { STATUS_BATCH_MS } from '../../src/app/statuses.js';

const env = useBrowser();

const T0 = new Date('2026-03-02T09:00:00+09:00').getTime();

// Opens the first server's dashboard with the page's clock paused at T0: no
// timer fires (effects included) unless the test runs the clock.
async function openDashboard(rpc = {}, options = {}) {
  const replies = {
    ...openingReplies(),
    'rpc_call:server.version': { reply: VERSION },
    'rpc_call:server.update_history': { reply: HISTORY },
    ...rpc,
  };
  const app = await openStartedApp(env, { ...options, replies });
  await app.page.clock.install({ time: T0 - 5000 });
  await app.page.clock.pauseAt(T0);
  await app.page
    .locator('.fleet-card', { hasText: '본사-1' })
    .getByRole('button', { name: '열기' })
    .click();
  await app.page.clock.runFor(50);
  await app.page.locator('.statbar').waitFor();
  return app;
}

const rpcCalls = async (app) =>
  (await app.calls())
    .filter((c) => c.cmd === 'rpc_call')
    .map((c) => `${c.args.call.domain}.${c.args.call.op}`);

const release = (app, key, step) =>
  app.page.evaluate(([k, st]) => window.__fake.release(k, st), [key, step]);
const healthCount = async (app) =>
  (await rpcCalls(app)).filter((c) => c === 'server.health').length;
const cardValues = (app) => app.page.locator('.metric-value').allTextContents();

test('reads one after another, then one health tick 3000 ms after each answer; pause and leaving stop it', async () => {
  const app = await openDashboard({ 'rpc_call:server.health': { hold: true } });
  const page = app.page;
  const clock = page.clock;
  expect(await rpcCalls(app)).toEqual(['server.health']);
  expect(await page.locator('.statbar-note').textContent()).toBe('불러오는 중…');
  await release(app, 'rpc_call:server.health', health(0));
  await expect
    .poll(() => rpcCalls(app))
    .toEqual(['server.health', 'server.version', 'server.update_history']);
  const sent = (await app.calls()).filter((c) => c.cmd === 'rpc_call').map((c) => c.args);
  expect(sent).toEqual(
    ['health', 'version', 'update_history'].map((op) => ({
      call: { profileId: 'p1', domain: 'server', op, args: {} },
    })),
  );

  // The first tick comes 3000 ms after the full fetch ended, not before.
  await clock.runFor(2999);
  expect(await healthCount(app)).toBe(1);
  await clock.runFor(1);
  expect(await healthCount(app)).toBe(2);
  // A slow server stretches the interval: nothing more while a tick is out,
  // but the age of the shown reading keeps counting.
  const note = page.locator('.statbar-note');
  expect(await note.textContent()).toBe('3초 전 갱신');
  await clock.runFor(10000);
  expect(await healthCount(app)).toBe(2);
  expect(await note.textContent()).toBe('13초 전 갱신');
  await clock.runFor(27000);
  expect(await note.textContent()).toBe('40초 전 갱신');
  await release(app, 'rpc_call:server.health', health(1));
  await expect.poll(() => note.textContent()).toBe('방금 갱신');
  await clock.runFor(2999);
  expect(await healthCount(app)).toBe(2);
  await clock.runFor(1);
  expect(await healthCount(app)).toBe(3);

  // Pausing stops the chain; the tick answering after the stop is dropped.
  const before = await cardValues(app);
  const pause = page.getByRole('button', { name: '자동 갱신 일시정지' });
  expect(await pause.getAttribute('aria-pressed')).toBe('false');
  await pause.click();
  await clock.runFor(20);
  await release(app, 'rpc_call:server.health', health(2, { cpu_usage: 99 }));
  await clock.runFor(20000);
  expect(await healthCount(app)).toBe(3);
  expect(await cardValues(app)).toEqual(before);
  const resume = page.getByRole('button', { name: '자동 갱신 재개' });
  expect(await resume.getAttribute('aria-pressed')).toBe('true');
  expect(await page.locator('.statbar-note').textContent()).toMatch(/^일시정지 · /);

  // Resuming starts over with a full fetch and a new chain.
  await resume.click();
  await clock.runFor(20);
  await expect.poll(() => healthCount(app)).toBe(4);
  await release(app, 'rpc_call:server.health', health(3));
  await expect.poll(async () => (await rpcCalls(app)).length).toBe(8);
  expect((await rpcCalls(app)).slice(5)).toEqual([
    'server.health',
    'server.version',
    'server.update_history',
  ]);
  await clock.runFor(3000);
  expect(await healthCount(app)).toBe(5);
  await release(app, 'rpc_call:server.health', health(4));

  // Leaving the dashboard stops the chain.
  await page.getByRole('button', { name: '웹사이트' }).click();
  await clock.runFor(20);
  await clock.runFor(30000);
  expect(await healthCount(app)).toBe(5);
  expect(app.problems).toEqual([]);
  await app.close();
});

const eth = (rx, tx) => ({ iface: 'eth0', rx, tx });
const lo = (rx) => ({ iface: 'lo', rx, tx: rx });

test('readings: the baseline first, rates and samples after, cards, disks, interfaces and "다시 조회"', async () => {
  const disks = [
    { mount: '/', total: 1000, used: 900, available: 100, used_pct: 90 },
    { mount: '/data', total: 4000, used: 3000, available: 1000, used_pct: 75 },
    { mount: '/mnt/odd', total: 10, used: 1, available: 9, used_pct: 'n/a' },
  ];
  const base = {
    cpu_usage: 12.34,
    mem_used_pct: 80,
    mem_used: 1536,
    mem_total: 4096,
    swap_total: 0,
    cpu_count: 4,
    load_one: 4,
    load_five: 2.5,
    load_fifteen: 1,
    disks,
  };
  const app = await openDashboard({
    'rpc_call:server.health': [
      { reply: { metrics: { ...base, nets: [lo(0), eth(1000, 2000)] } } },
      { reply: { metrics: { ...base, cpu_usage: 50, nets: [lo(300), eth(4000, 8000)] } } },
      { reply: { metrics: { ...base, cpu_usage: 95, nets: [lo(600), eth(7000, 14000)] } } },
      { reply: { metrics: { ...base, nets: [lo(900), eth(10, 20)] } } },
      { reply: { metrics: { ...base, nets: [lo(1200), eth(20, 40)] } } },
    ],
  });
  const page = app.page;
  const clock = page.clock;
  const rows = (sel) =>
    page
      .locator(sel)
      .evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  const netRows = () => rows('.panel:has(h2:text("인터페이스별 네트워크")) tbody tr');
  await page.locator('.metric-grid').waitFor();

  // First reading: cards and tables, no rate, no sample, no sparkline.
  expect(await cardValues(app)).toEqual(['12.3 %', '80.0 %', '없음', '4.00 / 2.50 / 1.00']);
  expect(await page.locator('.metric-value').evaluateAll((e) => e.map((x) => x.className))).toEqual(
    ['metric-value', 'metric-value tone-warning', 'metric-value', 'metric-value'],
  );
  expect(await page.locator('.metric-sub').allTextContents()).toEqual([
    '4 코어',
    '1.5 KB / 4.0 KB',
    '스왑이 설정되지 않았습니다',
    '코어당 1.00 · 대기 발생 중',
  ]);
  expect(await page.locator('.metric-card').nth(2).locator('.progress').count()).toBe(0);
  expect(await page.locator('.dash-sparkline-wrap').count()).toBe(0);
  expect(await page.locator('.dash-svg-empty').allTextContents()).toEqual([
    '표본을 모으는 중입니다…',
    '표본을 모으는 중입니다…',
  ]);
  expect(await page.locator('.dash-chart-footer').count()).toBe(0);
  expect(await netRows()).toEqual([
    ['lo', '측정 중', '측정 중', '0.0 B', '0.0 B'],
    ['eth0', '측정 중', '측정 중', '1000.0 B', '2.0 KB'],
  ]);
  expect(await rows('.panel:has(h2:text("디스크 상세")) tbody tr')).toEqual([
    ['/', '900.0 B', '1000.0 B', '100.0 B', '90.0%'],
    ['/data', '2.9 KB', '3.9 KB', '1000.0 B', '75.0%'],
    ['/mnt/odd', '1.0 B', '10.0 B', '9.0 B', '-'],
  ]);
  expect(
    await page.locator('.bar-cell .progress-bar').evaluateAll((e) => e.map((x) => x.className)),
  ).toEqual(['progress-bar danger', 'progress-bar warning', 'progress-bar success']);
  expect(await page.locator('.section-head:has(h2:text("디스크 상세")) .badge').textContent()).toBe(
    '1개 마운트가 90%를 넘었습니다',
  );
  expect(await page.locator('.dash-donut-wrap svg').getAttribute('aria-label')).toBe(
    '전체 디스크 사용률 77.9퍼센트',
  );
  const items = await page
    .locator('.statbar-item')
    .evaluateAll((e) => e.map((x) => [x.children[0].textContent, x.children[1].textContent]));
  expect(items).toEqual([
    ['연결', '연결됨'],
    ['호스트', '- · Linux'],
    ['업타임', '-'],
    ['CPU', '12.3 %'],
    ['내 IP', '203.0.113.7'],
    ['서버 시간', '2025. 12. 29. 오후 6:20:00'],
  ]);
  expect(await page.locator('.statbar-note').textContent()).toBe('방금 갱신');

  // Second reading 3 s later: rates of both, loopback left out of the sums.
  await clock.runFor(3000);
  await expect.poll(netRows).toEqual([
    ['lo', '100.0 B/s', '100.0 B/s', '300.0 B', '300.0 B'],
    ['eth0', '1000.0 B/s', '2.0 KB/s', '3.9 KB', '7.8 KB'],
  ]);
  expect(await page.locator('.dash-svg-empty').count()).toBe(2);
  expect(await page.locator('.dash-chart-footer').textContent()).toBe(
    '↓ 수신 1000.0 B/s↑ 송신 2.0 KB/s루프백(lo) 제외 · 전체 인터페이스 합계',
  );
  expect(await page.locator('.dash-chart-card .panel-note').first().textContent()).toBe(
    '3초마다 표본을 모읍니다. 현재 1건 보관 (최대 600건 · 약 30분)',
  );

  // Third reading: two samples, so both charts and both sparklines draw.
  await clock.runFor(3000);
  await expect.poll(() => page.locator('.dash-svg-wrap svg[role="img"]').count()).toBe(2);
  expect(await page.locator('.dash-sparkline-wrap').count()).toBe(2);
  expect(
    await page.locator('.statbar-item').nth(3).locator('.statbar-val').getAttribute('class'),
  ).toBe('statbar-val tone-danger');
  const usage = page.locator('svg[aria-label="CPU 및 메모리 사용률 추이"]');
  // CPU 50 then 95 on a fixed top of 100: y = 180 - v / 100 * 160.
  expect(await usage.locator('path[stroke="#22D3EE"]').getAttribute('d')).toBe(
    'M52.0,100.00 L590.0,28.00',
  );
  await usage.scrollIntoViewIfNeeded();
  const box = await usage.boundingBox();
  await page.mouse.move(box.x + box.width - 2, box.y + 100);
  await expect
    .poll(() => page.locator('.dash-tooltip-row').allTextContents())
    .toEqual(['CPU 95%', '메모리 80%']);
  // The tooltip's time and the axis times, both in the default locale's clock.
  expect(await page.locator('.dash-tooltip-time').textContent()).toBe('오전 9:00:06');
  const axis = page.locator('.dash-svg-wrap:has(svg[aria-label="CPU 및 메모리 사용률 추이"])');
  expect(await axis.locator('.dash-axis-x').allTextContents()).toEqual([
    '오전 09:00:03',
    '오전 09:00:06',
  ]);
  await page.mouse.move(box.x + 2, box.y - 40);
  await expect.poll(() => page.locator('.dash-tooltip').count()).toBe(0);

  // The range chips change what is drawn, not what is held.
  await page.getByRole('button', { name: '10분' }).first().click();
  expect(await page.locator('.dash-time-chip.active').allTextContents()).toEqual(['10분', '10분']);
  expect(
    await page.getByRole('button', { name: '10분' }).first().getAttribute('aria-pressed'),
  ).toBe('true');

  // A counter that went back gives no rate for that interface this time.
  await clock.runFor(3000);
  await expect.poll(() => netRows().then((r) => r[1][1])).toBe('측정 중');
  expect((await netRows())[0][1]).toBe('100.0 B/s');

  // "다시 조회" 0.1 s after a reading: a poll and a full fetch; too close for
  // a rate, so every interface is measured again and no sample is added.
  await clock.runFor(100);
  await page.getByRole('button', { name: '다시 조회' }).click();
  expect((await callsOf(app, 'poll_profile', 2))[1]).toEqual({ id: 'p1' });
  await expect
    .poll(() => netRows().then((r) => r.map((x) => x[1])))
    .toEqual(['측정 중', '측정 중']);
  expect(await page.locator('.dash-chart-card .panel-note').first().textContent()).toBe(
    '3초마다 표본을 모읍니다. 현재 3건 보관 (최대 600건 · 약 30분)',
  );
  expect(app.problems).toEqual([]);
  await app.close();
});

test('a server without the version or history operation, empty and failed health replies, a status error', async () => {
  const app = await openDashboard({
    'rpc_call:server.health': [
      { reply: { ok: true } },
      { reject: 'RPC 오류: 시간 초과' },
      health(1),
      { reject: '연결 오류: 연결이 끊어졌습니다' },
    ],
    'rpc_call:server.version': { reject: 'RPC 오류: server.version 아직 구현되지 않았습니다' },
    'rpc_call:server.update_history': {
      reject: 'RPC 오류: 허용되지 않은 call: server.update_history',
    },
  });
  const page = app.page;
  const clock = page.clock;
  const note = page.locator('.panel > p.text-muted');
  await expect.poll(() => note.textContent()).toBe('지표 응답이 비어 있습니다.');
  await expect.poll(async () => (await rpcCalls(app)).length).toBe(3);
  // The version comes from the polled status; no history block, no toast.
  const versionRows = () => page.locator('.kv-row').allTextContents();
  expect(await versionRows()).toEqual(['현재 버전0.1.52', '최신 버전-']);
  expect(await page.locator('.disclosure').count()).toBe(0);
  expect(await page.locator('.toast').count()).toBe(0);
  expect(await page.locator('.metric-grid').count()).toBe(0);
  expect(await page.locator('.statbar-item').nth(1).textContent()).toBe('호스트-');

  // A failed tick changes nothing; a good one replaces the note by the reading.
  await clock.runFor(3000);
  await clock.runFor(100);
  expect(await note.textContent()).toBe('지표 응답이 비어 있습니다.');
  await clock.runFor(3000);
  await page.locator('.metric-grid').waitFor();
  expect(await note.count()).toBe(0);

  // A failed full fetch shows its text and keeps the reading on screen.
  await page.getByRole('button', { name: '다시 조회' }).click();
  await expect.poll(() => note.textContent()).toBe('연결 오류: 연결이 끊어졌습니다');
  expect(await page.locator('.metric-grid').count()).toBe(1);
  expect(await page.locator('.toast').count()).toBe(0);

  // A status that carries an error shows it in a panel of its own.
  await page.evaluate(() =>
    window.__fake.emit('fleet-status', {
      profileId: 'p1',
      state: 'Error',
      error: '연결 실패: 인증 거부',
      version: null,
      selfIp: null,
      serverTime: null,
      lastOkAt: null,
    }),
  );
  // Status events are applied in batches, on a timer of the paused clock.
  await clock.runFor(STATUS_BATCH_MS);
  await expect
    .poll(() => page.locator('.page-content .panel .error-text').textContent())
    .toBe('연결 실패: 인증 거부');
  expect(await page.locator('.statbar-item').first().textContent()).toBe('연결오류');
  expect(await page.locator('.statbar-item').nth(4).textContent()).toBe('내 IP-');
  expect(app.problems).toEqual([]);
  await app.close();
});

test('server texts holding markup are shown as text on the dashboard', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const app = await openDashboard({
    'rpc_call:server.health': [
      health(0, {
        hostname: evil,
        linux_version: evil,
        disks: [{ mount: evil, total: 10, used: 5, available: 5, used_pct: 50 }],
        nets: [{ iface: evil, rx: 1, tx: 1 }],
      }),
      { reject: evil },
    ],
    'rpc_call:server.version': { reply: { current: evil, latest: evil, error: evil } },
    'rpc_call:server.update_history': {
      reply: { rows: [{ ts: 0, old_version: evil, new_version: evil, status: evil, error: evil }] },
    },
  });
  const page = app.page;
  await page.locator('.metric-grid').waitFor();
  await page.locator('.disclosure summary').click();
  expect(await page.locator('.statbar-item').nth(1).locator('.statbar-val').textContent()).toBe(
    `${evil} · ${evil} · Python 3.11.2`,
  );
  expect(await page.locator('.dash-donut-row-name').textContent()).toBe(evil);
  expect(await page.locator('.kv-v').first().textContent()).toBe(evil);
  expect(await page.locator('.dash-version-error').textContent()).toBe(evil);
  expect(await page.locator('.disclosure tbody td').allTextContents()).toEqual([
    '-',
    evil,
    evil,
    `${evil} · ${evil}`,
  ]);
  await page.getByRole('button', { name: '다시 조회' }).click();
  await expect.poll(() => page.locator('.panel > p.text-muted').textContent()).toBe(evil);
  expect(await page.locator('#root img:not(.logo-symbol):not(.logo-wordmark-img)').count()).toBe(0);
  expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
  await app.close();
});

test.each(['dark', 'light'])('screenshots of the dashboard in the %s theme', async (theme) => {
  for (const [width, height] of [
    [1280, 800],
    [960, 640],
  ]) {
    const steps = Array.from({ length: 30 }, (_, n) => health(n));
    const app = await openDashboard(
      { 'rpc_call:server.health': steps },
      { viewport: { width, height }, storage: { 'torvek-theme': theme } },
    );
    const page = app.page;
    for (let i = 0; i < 28; i++) await page.clock.runFor(3000);
    await page.clock.runFor(400);
    const name = `dashboard-${theme}-${width}x${height}`;
    await page.screenshot({ path: screenshotPath(name) });
    for (const [i, top] of [600, 1200, 1800].entries()) {
      await page.locator('.page-content').evaluate((e, y) => {
        e.scrollTop = y;
      }, top);
      await page.screenshot({ path: screenshotPath(`${name}-scroll${i + 1}`) });
    }
    const chart = page.locator('.dash-svg-wrap').first();
    await chart.scrollIntoViewIfNeeded();
    const box = await chart.boundingBox();
    await page.mouse.move(box.x + box.width * 0.7, box.y + 60);
    await page.clock.runFor(200);
    await chart.screenshot({ path: screenshotPath(`${name}-hover`) });
    expect(app.problems).toEqual([]);
    await app.close();
  }
});

// Start-up, navigation, the status event, theme and hostile server texts.
import { expect, test } from 'vitest';
import { callsOf, openApp, toastOf, useBrowser } from './harness.js';
import { FLEET, FLEET_STATUSES, fleetReplies, profile, status } from './fixtures.js';

const env = useBrowser();

const withFleet = (extra = {}) => ({ ...fleetReplies(), ...extra });

test('start: subscribe, read the three lists, poll once they answered, then read them again', async () => {
  const app = await openApp(env, {
    replies: withFleet({ fleet_statuses: [{ hold: true }, { reply: FLEET_STATUSES }] }),
    fakeClock: true,
  });
  await callsOf(app, 'fleet_statuses');
  await app.page.clock.runFor(100);
  expect(await app.commands()).toEqual([
    'event|listen',
    'list_profiles',
    'get_active_profile',
    'fleet_statuses',
  ]);
  await app.page.evaluate(() => window.__fake.release('fleet_statuses', { reply: [] }));
  await callsOf(app, 'fleet_statuses', 2);
  expect(await app.commands()).toEqual([
    'event|listen',
    'list_profiles',
    'get_active_profile',
    'fleet_statuses',
    'poll_fleet',
    'list_profiles',
    'get_active_profile',
    'fleet_statuses',
  ]);
  expect((await app.calls())[0].args).toEqual({ event: 'fleet-status', target: 'any', handler: 1 });
  expect(app.problems).toEqual([]);
  await app.close();
});

test('a failing start shows the backend text as a "bad" toast and still polls', async () => {
  const app = await openApp(env, {
    replies: { list_profiles: { reject: '저장소 오류: 읽을 수 없습니다' } },
  });
  expect(await toastOf(app, 'bad')).toBe('저장소 오류: 읽을 수 없습니다');
  await callsOf(app, 'poll_fleet');
  await app.close();
});

test('with no profiles: the empty fleet, only the disabled chooser entry, no state badge', async () => {
  const app = await openApp(env);
  const page = app.page;
  await callsOf(app, 'fleet_statuses', 2);
  expect(await page.locator('.empty-state').textContent()).toBe(
    '등록된 서버가 없습니다. 패널에서 데스크탑 토큰을 발급한 뒤 서버를 추가하세요.',
  );
  const options = page.locator('.topbar-select option');
  expect(await options.allTextContents()).toEqual(['서버 선택']);
  expect(await options.first().isDisabled()).toBe(true);
  expect(await page.locator('.topbar-select').inputValue()).toBe('');
  expect(await page.locator('.topbar .badge').count()).toBe(0);
  expect(await page.locator('.topbar-back').count()).toBe(0);
  expect(await page.locator('.nav-group-label').allTextContents()).toEqual(['플릿']);
  expect(app.problems).toEqual([]);
  await app.close();
});

test('a status event updates its own card; one for an unknown profile changes nothing', async () => {
  const app = await openApp(env, { replies: withFleet() });
  const page = app.page;
  await callsOf(app, 'fleet_statuses', 2);
  const card = page.locator('.fleet-card', { hasText: '신규 서버' });
  expect(await card.locator('.badge').textContent()).toBe('끊김');
  await page.evaluate(
    (s) => {
      window.__fake.emit('fleet-status', s[0]);
      window.__fake.emit('fleet-status', s[1]);
    },
    [
      status('p5', 'Connected', { version: '0.2.0', selfIp: '203.0.113.9' }),
      status('ghost', 'Error', { error: 'x' }),
    ],
  );
  await expect.poll(() => card.locator('.badge').textContent()).toBe('연결됨');
  expect(await card.locator('.fleet-row').allTextContents()).toEqual([
    '버전0.2.0',
    '내 IP203.0.113.9',
  ]);
  expect(await page.locator('.fleet-card').count()).toBe(5);
  expect(
    await page.locator('.fleet-card', { hasText: '본사-1' }).locator('.badge').textContent(),
  ).toBe('연결됨');
  await app.close();
});

test('opening a server: its groups, the back button, the chooser and a vanished active profile', async () => {
  const app = await openApp(env, {
    replies: withFleet({
      get_active_profile: [{ reply: FLEET[0] }, { reply: FLEET[0] }, { reply: FLEET[2] }],
      poll_profile: { reply: status('p3', 'Connected', { version: '0.1.60' }) },
      set_active_profile: { reply: null },
    }),
  });
  const page = app.page;
  await callsOf(app, 'fleet_statuses', 2);
  expect(await page.locator('.topbar-select').inputValue()).toBe('p1');
  expect(await page.locator('.topbar-select option').allTextContents()).toEqual([
    '서버 선택',
    ...FLEET.map((p) => p.label),
  ]);
  await page
    .locator('.fleet-card', { hasText: '스테이징' })
    .getByRole('button', { name: '열기' })
    .click();
  await page.locator('.topbar-back').waitFor();
  expect((await callsOf(app, 'set_active_profile'))[0]).toEqual({ id: 'p3' });
  expect((await callsOf(app, 'poll_profile'))[0]).toEqual({ id: 'p3' });
  expect(await page.locator('.nav-group-label').allTextContents()).toEqual([
    '스테이징',
    '호스팅',
    '감시',
    '운영',
  ]);
  expect(await page.locator('.nav-item').allTextContents()).toEqual([
    '대시보드',
    '웹사이트',
    '데이터베이스',
    '보안',
    '로그',
    '프로세스',
    '스케줄',
    '백업',
    '설정',
  ]);
  expect(await page.locator('.nav-item.active').textContent()).toBe('대시보드');
  expect(await page.locator('.topbar-title').textContent()).toBe('대시보드');
  await expect.poll(() => page.locator('.topbar .badge').textContent()).toBe('연결됨');

  // Another server from the chooser while on the processes page keeps that page.
  await page.getByRole('button', { name: '프로세스' }).click();
  await page.evaluate((p) => window.__fake.setReply('get_active_profile', { reply: p }), FLEET[3]);
  await page.locator('.topbar-select').selectOption('p4');
  await expect.poll(() => page.locator('.nav-group-label-server').textContent()).toBe('백업 노드');
  expect(await page.locator('.topbar-title').textContent()).toBe('프로세스');
  expect((await callsOf(app, 'set_active_profile', 2))[1]).toEqual({ id: 'p4' });

  // The active profile vanished (deleted elsewhere): the page asks to choose one.
  await page.evaluate(() => window.__fake.setReply('get_active_profile', { reply: null }));
  await page.locator('.topbar').getByRole('button', { name: '새로고침' }).click();
  await expect
    .poll(() => page.locator('.page-content .empty-state').textContent())
    .toBe('서버를 선택하세요. 메인에서 「열기」로 서버에 들어가거나 상단에서 서버를 고릅니다.');
  expect(await page.locator('.topbar-select').inputValue()).toBe('');
  await page.locator('.topbar-back').click();
  await page.locator('.fleet-grid').waitFor();
  expect(app.problems).toEqual([]);
  await app.close();
});

test('a refused open shows its text and stays on the fleet page', async () => {
  const app = await openApp(env, {
    replies: withFleet({ set_active_profile: { reject: '프로필을 찾을 수 없습니다' } }),
  });
  const page = app.page;
  await callsOf(app, 'fleet_statuses', 2);
  await page.locator('.fleet-card').first().dblclick();
  expect(await toastOf(app, 'bad')).toBe('프로필을 찾을 수 없습니다');
  expect(await page.locator('.fleet-grid').count()).toBe(1);
  expect(await app.commands()).not.toContain('poll_profile');
  await app.close();
});

test('the theme follows the system at first, then the stored choice across a reload', async () => {
  const app = await openApp(env, { colorScheme: 'light' });
  const page = app.page;
  const theme = () => page.getAttribute('html', 'data-theme');
  await page.locator('.topbar').waitFor();
  expect(await theme()).toBe('light');
  expect(await page.evaluate(() => localStorage.getItem('torvek-theme'))).toBe('light');
  const logoFilter = () => page.locator('.logo-symbol').evaluate((e) => getComputedStyle(e).filter);
  expect(await logoFilter()).toBe('none');
  const toggle = page.getByRole('button', { name: '다크 테마로 전환' });
  expect(await toggle.getAttribute('title')).toBe('다크 테마');
  await toggle.click();
  await expect.poll(theme).toBe('dark');
  expect(await page.evaluate(() => localStorage.getItem('torvek-theme'))).toBe('dark');
  await page.reload();
  // The page shell's own script applies the choice before the interface loads.
  expect(await theme()).toBe('dark');
  await page.getByRole('button', { name: '라이트 테마로 전환' }).waitFor();
  expect(await logoFilter()).toBe('invert(1)');
  const colours = await page.evaluate(() =>
    getComputedStyle(document.documentElement).getPropertyValue('--bg-base'),
  );
  expect(colours.trim()).toBe('#0d1226');
  expect(app.problems).toEqual([]);
  await app.close();
});

test('server texts holding markup are shown as text and run nothing', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const fleet = [profile(1, { label: evil, host: `h${evil}`, tags: [evil] })];
  const statuses = [status('p1', 'Error', { error: evil, version: evil })];
  const app = await openApp(env, {
    replies: { ...fleetReplies(fleet, statuses), delete_profile: { reject: evil } },
  });
  const page = app.page;
  await callsOf(app, 'fleet_statuses', 2);
  const card = page.locator('.fleet-card');
  expect(await card.locator('.fleet-card-title').textContent()).toBe(evil);
  expect(await card.locator('.error-text').textContent()).toBe(evil);
  expect(await page.locator('.topbar-select option').nth(1).textContent()).toBe(evil);
  await card.getByRole('button', { name: '삭제' }).click();
  expect(await page.locator('.modal-body').textContent()).toBe(
    `"${evil}" 프로필과 키체인 토큰을 삭제합니다.`,
  );
  await page.getByRole('button', { name: '확인' }).click();
  expect(await toastOf(app, 'bad')).toBe(evil);
  expect(await page.locator('#root img:not(.logo-symbol):not(.logo-wordmark-img)').count()).toBe(0);
  expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
  await app.close();
});

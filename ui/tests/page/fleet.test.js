// The fleet page: cards by state, selection, the bulk whitelist dialog,
// deletion with its confirmation, and screenshots in both themes.
import { expect, test } from 'vitest';
import { callsOf, openFleet, pauseClock, screenshotPath, toastOf, useBrowser } from './harness.js';
import { FLEET, FLEET_STATUSES, fleetReplies, profile, status } from './fixtures.js';

const env = useBrowser();

const card = (app, label) => app.page.locator('.fleet-card', { hasText: label });
const tick = (app, label) => card(app, label).locator('.check input').check();

test('each card shows its state, address, version, my IP and last error', async () => {
  const app = await openFleet(env);
  const rows = await app.page.locator('.fleet-card').evaluateAll((cards) =>
    cards.map((c) => ({
      title: c.querySelector('.fleet-card-title').textContent,
      badge: c.querySelector('.badge').textContent,
      tone: c.querySelector('.badge').className,
      meta: c.querySelector('.fleet-meta').textContent,
      rows: [...c.querySelectorAll('.fleet-row')].map((r) => r.lastChild.textContent),
      error: c.querySelector('.error-text')?.textContent ?? null,
      active: c.classList.contains('active'),
    })),
  );
  expect(rows).toEqual([
    {
      title: '본사-1',
      badge: '연결됨',
      tone: 'badge success',
      meta: 'panel.hq.example.com:9443 TLS · 인증서 엄격 검증',
      rows: ['0.1.52', '203.0.113.7'],
      error: null,
      active: true,
    },
    {
      title: '지사-부산',
      badge: '오류',
      tone: 'badge danger',
      meta: '10.20.0.7:8443 TLS · 인증서 지문 고정',
      rows: ['-', '-'],
      error: FLEET_STATUSES[1].error,
      active: false,
    },
    {
      title: '스테이징',
      badge: '재연결 중',
      tone: 'badge warning',
      meta: 'stage.example.net:9443 WS · 인증서 엄격 검증',
      rows: ['-', '-'],
      error: null,
      active: false,
    },
    {
      title: '백업 노드',
      badge: '끊김',
      tone: 'badge muted',
      meta: '192.168.10.40:9443 TLS · 자체서명 허용',
      rows: ['0.1.49', '198.51.100.23'],
      error: '연결이 끊어졌습니다',
      active: false,
    },
    {
      title: '신규 서버',
      badge: '끊김',
      tone: 'badge muted',
      meta: 'new.example.org:9443 TLS · 인증서 엄격 검증',
      rows: ['-', '-'],
      error: null,
      active: false,
    },
  ]);
  expect(await card(app, '본사-1').locator('.tag-chip').allTextContents()).toEqual([
    '운영',
    '서울',
  ]);
  expect(app.problems).toEqual([]);

  for (const theme of ['dark', 'light']) {
    for (const [width, height] of [
      [1280, 800],
      [960, 640],
    ]) {
      const shot = await openFleet(
        env,
        {},
        { viewport: { width, height }, storage: { 'torvek-theme': theme } },
      );
      await shot.page.waitForTimeout(350);
      await shot.page.screenshot({ path: screenshotPath(`fleet-${theme}-${width}x${height}`) });
      await shot.close();
    }
  }
  await app.close();
});

test('the bulk button with nothing ticked only asks to choose servers', async () => {
  const app = await openFleet(env);
  await app.page.getByRole('button', { name: '선택 0대에 내 IP 허용' }).click();
  expect(await toastOf(app, 'info')).toBe('서버를 선택하세요');
  expect(await app.page.locator('.modal').count()).toBe(0);
  await app.close();
});

test('a second toast replaces the first and is shown for its own full 3200 ms', async () => {
  const app = await openFleet(env);
  const page = app.page;
  await pauseClock(page);
  const bulk = page.getByRole('button', { name: '선택 0대에 내 IP 허용' });
  await bulk.click();
  await page.locator('.toast').waitFor();
  await page.clock.runFor(2000);
  await bulk.click();
  await page.clock.runFor(2000);
  expect(await page.locator('.toast').count()).toBe(1);
  expect(await page.locator('.toast').getAttribute('role')).toBe('status');
  expect(await page.locator('.toast').getAttribute('aria-live')).toBe('polite');
  await page.clock.runFor(1300);
  expect(await page.locator('.toast').count()).toBe(0);
  await app.close();
});

test('bulk: the IP of the first ticked server, servers in list order, ids in ticking order, all ok', async () => {
  const app = await openFleet(env, {
    bulk_whitelist_add: [{ hold: true }],
  });
  const page = app.page;
  await tick(app, '백업 노드');
  await tick(app, '본사-1');
  // A double click on the tick box (ticked and unticked again) does not open the server.
  await card(app, '스테이징').locator('.check input').dblclick();
  expect(await app.commands()).not.toContain('set_active_profile');
  await tick(app, '스테이징');
  await page.getByRole('button', { name: '선택 3대에 내 IP 허용' }).click();
  const dialog = page.getByRole('dialog', { name: '선택 서버에 내 IP 허용' });
  await dialog.waitFor();
  expect(await page.locator('#bulk-wl-ip').inputValue()).toBe('198.51.100.23');
  expect(await dialog.locator('li').allTextContents()).toEqual([
    '본사-1 (panel.hq.example.com:9443)',
    '스테이징 (stage.example.net:9443)',
    '백업 노드 (192.168.10.40:9443)',
  ]);
  // The focus starts on the close button (moved there once the dialog has
  // painted) and stays in the field being typed in.
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === '닫기');
  await page.locator('#bulk-wl-ip').fill('  203.0.113.50 ');
  await page.keyboard.type('x');
  await page.keyboard.press('Backspace');
  expect(await page.evaluate(() => document.activeElement.id)).toBe('bulk-wl-ip');
  await page.screenshot({ path: screenshotPath('bulk-dialog-dark') });

  await dialog.getByRole('button', { name: '3대에 추가' }).click();
  expect((await callsOf(app, 'bulk_whitelist_add'))[0]).toEqual({
    args: { profileIds: ['p4', 'p1', 'p3'], ip: '203.0.113.50', note: '데스크탑 긴급 복구' },
  });
  expect(await dialog.getByRole('button', { name: '3대에 추가' }).isDisabled()).toBe(true);
  expect(await page.locator('.topbar').getByRole('button', { name: '새로고침' }).isDisabled()).toBe(
    true,
  );
  await page.evaluate(() =>
    window.__fake.release('bulk_whitelist_add', {
      reply: {
        results: ['p4', 'p1', 'p3'].map((id) => ({
          profileId: id,
          label: id,
          ok: true,
          result: {},
        })),
      },
    }),
  );
  expect(await toastOf(app, 'ok')).toBe('3대 화이트리스트 추가 완료');
  expect(await page.locator('.modal').count()).toBe(0);
  expect(await page.locator('.topbar').getByRole('button', { name: '새로고침' }).isDisabled()).toBe(
    false,
  );
  // The selection survives the addition.
  await page.getByRole('button', { name: '선택 3대에 내 IP 허용' }).waitFor();
  await app.close();
});

test('bulk: an empty IP is left out, a partial failure lists each failure, a refusal keeps the dialog', async () => {
  const app = await openFleet(env, {
    bulk_whitelist_add: [
      { reject: '대상 서버를 선택하세요' },
      {
        reply: {
          results: [
            { profileId: 'p3', label: '스테이징', ok: false, error: '연결 실패: 시간 초과' },
            { profileId: 'p5', label: '신규 서버', ok: true, result: { added: true } },
            { profileId: 'p2', label: '지사-부산', ok: false, error: '권한이 없습니다' },
          ],
        },
      },
    ],
  });
  const page = app.page;
  for (const label of ['스테이징', '신규 서버', '지사-부산']) await tick(app, label);
  await page.getByRole('button', { name: '선택 3대에 내 IP 허용' }).click();
  expect(await page.locator('#bulk-wl-ip').inputValue()).toBe('');
  const send = page.getByRole('button', { name: '3대에 추가' });
  await send.click();
  expect(await toastOf(app, 'bad')).toBe('대상 서버를 선택하세요');
  expect(await page.locator('.modal').count()).toBe(1);
  await expect.poll(() => send.isDisabled()).toBe(false);
  await send.click();
  await expect
    .poll(() => page.locator('.toast').textContent())
    .toBe('성공 1 · 실패 2: 스테이징: 연결 실패: 시간 초과 / 지사-부산: 권한이 없습니다');
  expect(await page.locator('.toast').getAttribute('class')).toBe('toast toast-bad');
  expect(await page.locator('.modal').count()).toBe(0);
  const sent = await callsOf(app, 'bulk_whitelist_add', 2);
  expect(sent[1]).toEqual({ args: { profileIds: ['p3', 'p5', 'p2'], note: '데스크탑 긴급 복구' } });
  await app.close();
});

test('the dialog closes by Escape, by the overlay and by its close button', async () => {
  const app = await openFleet(env);
  const page = app.page;
  await tick(app, '본사-1');
  const open = () => page.getByRole('button', { name: '선택 1대에 내 IP 허용' }).click();
  for (const close of [
    () => page.keyboard.press('Escape'),
    () => page.locator('.modal-overlay').click({ position: { x: 10, y: 10 } }),
    () => page.getByRole('button', { name: '닫기' }).click(),
  ]) {
    await open();
    await page.locator('.modal').waitFor();
    await page.locator('.modal-body').click();
    expect(await page.locator('.modal').count()).toBe(1);
    await close();
    await expect.poll(() => page.locator('.modal').count()).toBe(0);
  }
  expect(await app.commands()).not.toContain('bulk_whitelist_add');
  await app.close();
});

test('delete asks first; confirmed, it deletes, drops the selection and reloads', async () => {
  const remaining = FLEET.filter((p) => p.id !== 'p2');
  const app = await openFleet(env, {
    delete_profile: [{ reject: '저장소 오류: 쓰기 실패' }, { reply: null }],
  });
  const page = app.page;
  await tick(app, '지사-부산');
  await tick(app, '스테이징');
  const askDelete = () => card(app, '지사-부산').getByRole('button', { name: '삭제' }).click();

  await askDelete();
  const dialog = page.getByRole('dialog', { name: '서버 삭제' });
  expect(await dialog.locator('.modal-body').textContent()).toBe(
    '"지사-부산" 프로필과 키체인 토큰을 삭제합니다.',
  );
  await page.screenshot({ path: screenshotPath('delete-confirm-dark'), animations: 'disabled' });
  await dialog.getByRole('button', { name: '취소' }).click();
  expect(await page.locator('.modal').count()).toBe(0);
  expect(await app.commands()).not.toContain('delete_profile');

  await askDelete();
  await dialog.getByRole('button', { name: '확인' }).click();
  expect(await toastOf(app, 'bad')).toBe('저장소 오류: 쓰기 실패');
  expect(await page.locator('.modal').count()).toBe(0);

  await page.evaluate(
    (list) => window.__fake.setReply('list_profiles', { reply: list }),
    remaining,
  );
  const before = (await app.commands()).filter((c) => c === 'list_profiles').length;
  await askDelete();
  await dialog.getByRole('button', { name: '확인' }).click();
  expect(await toastOf(app, 'ok')).toBe('삭제했습니다');
  expect((await callsOf(app, 'delete_profile', 2))[1]).toEqual({ id: 'p2' });
  await callsOf(app, 'list_profiles', before + 1);
  await expect.poll(() => page.locator('.fleet-card').count()).toBe(4);
  await page.getByRole('button', { name: '선택 1대에 내 IP 허용' }).waitFor();
  await app.close();
});

test('a fleet of a thousand: every card comes, and the last one follows its status and its tick', async () => {
  const many = Array.from({ length: 1000 }, (_, i) => profile(i + 1));
  const app = await openFleet(env, fleetReplies(many, [status('p1', 'Connected')]));
  const page = app.page;
  // The cards come a hundred at a time, a few seconds in all on a quiet machine:
  // the bound is for a page that stops drawing.
  await expect.poll(() => page.locator('.fleet-card').count(), { timeout: 120000 }).toBe(1000);
  const last = card(app, '서버-1000');
  expect(await last.locator('.badge').textContent()).toBe('끊김');
  await page.evaluate(
    (s) => window.__fake.emit('fleet-status', s),
    status('p1000', 'Error', { error: '거부됨' }),
  );
  await expect.poll(() => last.locator('.badge').textContent()).toBe('오류');
  expect(await last.locator('.error-text').textContent()).toBe('거부됨');
  await last.locator('.check input').check();
  await page.getByRole('button', { name: '선택 1대에 내 IP 허용' }).waitFor();
  expect(await card(app, '서버-999').locator('.check input').isChecked()).toBe(false);
  expect(app.problems).toEqual([]);
  await app.close();
});

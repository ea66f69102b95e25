// The server form: adding and editing, tags, trust-mode notes, the
// fingerprint fetch, the connection test and saving.
import { expect, test } from 'vitest';
import { callsOf, openFleet, screenshotPath, toastOf, useBrowser } from './harness.js';
import { FLEET, profile } from './fixtures.js';

const env = useBrowser();

const PIN = '9f2b'.repeat(16);

test('add: tags, trust notes, fingerprint fetch, connection test, a refused save, then save', async () => {
  const saved = profile(6, { label: '새 서버', host: 'new.example.com' });
  const app = await openFleet(env, {
    probe_server_cert: { reply: PIN },
    test_profile_connection: [
      { hold: true },
      { reply: { ip: '203.0.113.7', ping: 'pong', version: '0.1.52' } },
    ],
    upsert_profile: [{ reject: '새 서버에는 데스크탑 토큰이 필요합니다' }, { reply: saved }],
  });
  const page = app.page;
  await page.locator('.page-head').getByRole('button', { name: '서버 추가' }).click();
  expect(await page.locator('.section-head h2').textContent()).toBe('서버 추가');
  expect(await page.locator('.topbar-title').textContent()).toBe('서버 추가');
  expect(await page.locator('.nav-item.active').textContent()).toBe('서버 추가');
  expect(await page.locator('#server-port').inputValue()).toBe('9443');
  expect(await page.locator('#server-tls').inputValue()).toBe('1');
  expect(await page.locator('#server-trust').inputValue()).toBe('Strict');
  expect(await page.locator('#server-cert-pin').count()).toBe(0);

  await page.locator('#server-label').fill('새 서버');
  await page.locator('#server-host').fill(' new.example.com ');
  const tagInput = page.locator('#server-form-tag-input');
  await tagInput.click();
  for (const key of [
    '운영',
    'Enter',
    '서울',
    ',',
    '운영',
    'Enter',
    ' ',
    'Enter',
    '임시',
    'Enter',
    'Backspace',
    'Backspace',
  ]) {
    if (key.length > 1 && /^[A-Z]/.test(key)) await page.keyboard.press(key);
    else await page.keyboard.type(key);
  }
  // Backspace removed the last tag once the input was empty; the second left it empty too.
  const chips = page.locator('.tag-input-list .tag-chip');
  expect(await chips.allTextContents()).toEqual(['운영×']);
  await page.keyboard.type('서울');
  await page.locator('#server-label').click();
  expect(await chips.allTextContents()).toEqual(['운영×', '서울×']);
  await tagInput.focus();
  await page.keyboard.press('Shift+Tab');
  expect(await page.evaluate(() => document.activeElement.getAttribute('aria-label'))).toBe(
    '서울 삭제',
  );
  await page.keyboard.press('Enter');
  expect(await chips.allTextContents()).toEqual(['운영×']);
  await tagInput.fill('서울');
  await tagInput.press('Enter');

  await page.locator('#server-trust').selectOption('AcceptInvalid');
  expect(await page.locator('.trust-warning').textContent()).toBe(
    '자체서명/만료된 인증서를 허용하면 중간자 공격에 취약합니다. 개인/내부 네트워크 외에서는 Strict를 권장합니다.',
  );
  await page.locator('#server-trust').selectOption('Pinned');
  await page.getByText('서버 인증서의 sha256 지문을 고정합니다.', { exact: false }).waitFor();
  const fetchPin = page.getByRole('button', { name: '서버에서 지문 가져오기' });
  await page.locator('#server-tls').selectOption('0');
  expect(await fetchPin.isDisabled()).toBe(true);
  expect(await page.locator('.trust-warning').textContent()).toBe(
    'TLS를 사용해야 지문 고정이 적용됩니다.',
  );
  await page.locator('#server-tls').selectOption('1');
  await page.locator('#server-host').fill('   ');
  expect(await fetchPin.isDisabled()).toBe(true);
  await page.locator('#server-host').fill(' new.example.com ');
  await page.locator('#server-port').fill('8443');
  await fetchPin.click();
  expect((await callsOf(app, 'probe_server_cert'))[0]).toEqual({
    host: 'new.example.com',
    port: 8443,
  });
  expect(await toastOf(app, 'ok')).toBe(`서버 지문을 가져왔습니다: ${PIN.slice(0, 16)}…`);
  expect(await page.locator('#server-cert-pin').inputValue()).toBe(PIN);
  await page.screenshot({ path: screenshotPath('server-form-dark') });

  const expected = {
    label: '새 서버',
    host: ' new.example.com ',
    port: 8443,
    useTls: true,
    trustMode: 'Pinned',
    certSha256: PIN,
    tags: ['운영', '서울'],
    token: null,
  };
  // The connection test: every button waits while it runs.
  await page.getByRole('button', { name: '연결 테스트' }).click();
  expect((await callsOf(app, 'test_profile_connection'))[0]).toEqual({ args: expected });
  for (const name of ['취소', '연결 테스트', '저장', '서버에서 지문 가져오기']) {
    expect(await page.getByRole('button', { name, exact: true }).isDisabled()).toBe(true);
  }
  await page.evaluate(() =>
    window.__fake.release('test_profile_connection', { reject: '연결 실패: 거부됨' }),
  );
  expect(await toastOf(app, 'bad')).toBe('연결 실패: 거부됨');
  await page.locator('#server-token').fill('  tok-abc  ');
  expect(await page.locator('#server-token').getAttribute('type')).toBe('password');
  await page.getByRole('button', { name: '연결 테스트' }).click();
  await expect.poll(() => page.locator('.toast').textContent()).toBe('연결에 성공했습니다.');

  await page.getByRole('button', { name: '저장' }).click();
  await expect
    .poll(() => page.locator('.toast').textContent())
    .toBe('새 서버에는 데스크탑 토큰이 필요합니다');
  expect(await page.locator('#server-label').inputValue()).toBe('새 서버');

  const before = (await app.commands()).filter((c) => c === 'poll_fleet').length;
  await page.getByRole('button', { name: '저장' }).click();
  await expect.poll(() => page.locator('.toast').textContent()).toBe('저장했습니다');
  const upserts = await callsOf(app, 'upsert_profile', 2);
  expect(upserts[1]).toEqual({ args: { ...expected, token: 'tok-abc' } });
  await page.locator('.fleet-grid').waitFor();
  await callsOf(app, 'poll_fleet', before + 1);
  expect(app.problems).toEqual([]);
  await app.close();
});

test('edit: starting values, a hidden pin still sent, a null token; "서버 추가" gives an empty form', async () => {
  const app = await openFleet(env, { upsert_profile: { reply: FLEET[1] } });
  const page = app.page;
  await page
    .locator('.fleet-card', { hasText: '지사-부산' })
    .getByRole('button', { name: '편집' })
    .click();
  expect(await page.locator('.section-head h2').textContent()).toBe('서버 편집');
  expect(await page.locator('.topbar-title').textContent()).toBe('서버 편집');
  expect(await page.locator('.nav-item.active').count()).toBe(0);
  expect(await page.locator('label[for="server-token"]').textContent()).toBe(
    '데스크탑 토큰 (변경 시에만 입력)',
  );
  expect(await page.locator('#server-label').inputValue()).toBe('지사-부산');
  expect(await page.locator('#server-port').inputValue()).toBe('8443');
  expect(await page.locator('#server-cert-pin').inputValue()).toBe('ab'.repeat(32));
  expect(await page.locator('#server-token').inputValue()).toBe('');
  await page.screenshot({ path: screenshotPath('server-form-edit-dark') });

  await page.locator('#server-trust').selectOption('Strict');
  expect(await page.locator('#server-cert-pin').count()).toBe(0);
  await page.locator('#server-port').fill('');
  await page.getByRole('button', { name: '저장' }).click();
  expect((await callsOf(app, 'upsert_profile'))[0]).toEqual({
    args: {
      id: 'p2',
      label: '지사-부산',
      host: '10.20.0.7',
      port: 0,
      useTls: true,
      trustMode: 'Strict',
      certSha256: 'ab'.repeat(32),
      tags: [],
      token: null,
    },
  });
  await page.locator('.fleet-grid').waitFor();

  await page
    .locator('.fleet-card', { hasText: '본사-1' })
    .getByRole('button', { name: '편집' })
    .click();
  expect(await page.locator('.tag-input-list .tag-chip').allTextContents()).toEqual([
    '운영×',
    '서울×',
  ]);
  await page.locator('.sidebar').getByRole('button', { name: '서버 추가' }).click();
  expect(await page.locator('.section-head h2').textContent()).toBe('서버 추가');
  expect(await page.locator('#server-label').inputValue()).toBe('');
  expect(await page.locator('.tag-input-list .tag-chip').count()).toBe(0);
  await page.getByRole('button', { name: '취소' }).click();
  await page.locator('.fleet-grid').waitFor();
  expect(await page.locator('.topbar-title').textContent()).toBe('메인');
  await app.close();
});

// The backups page: totals, filters, the create dialog, prune, restore and
// delete through the confirmation dialog, and a download with its progress.
import { expect, test } from 'vitest';
import { callsOf, screenshotPath, toastOf, useBrowser } from './harness.js';
import { openServerPage, rpcOf, rpcRoutes, shoot, tableTexts } from './serverPage.js';
import { BACKUPS, ENGINES, MYSQL_DBS, SITES, USAGE } from './serverFixtures.js';

const env = useBrowser();

const call = (domain, op, args, timeoutSecs) => ({
  profileId: 'p1',
  domain,
  op,
  args,
  ...(timeoutSecs === undefined ? {} : { timeoutSecs }),
});
const LIST = { 'backup.list': { reply: BACKUPS }, 'backup.usage': { reply: USAGE } };
const table = (page) => page.locator('.panel .data-table');
const rowOf = (page, text) => table(page).locator('tbody tr', { hasText: text });
const statbar = (page) =>
  page
    .locator('.statbar-item')
    .evaluateAll((items) =>
      items.map((i) => [
        i.querySelector('.statbar-key').textContent,
        i.querySelector('.statbar-val').textContent,
      ]),
    );

async function openBackups(rpc = {}, replies = {}) {
  const app = await openServerPage(env, '백업', { ...LIST, ...rpc }, { replies });
  await rowOf(app.page, 'crontab')
    .or(app.page.locator('.page-content .error-text'))
    .first()
    .waitFor();
  return app;
}

test('list and usage read together: totals, the size warning, rows and their actions', async () => {
  const app = await openBackups();
  const page = app.page;
  expect(await rpcOf(app, 'backup.list')).toEqual([call('backup', 'list', {})]);
  expect(await rpcOf(app, 'backup.usage')).toEqual([call('backup', 'usage', {})]);
  expect(await statbar(page)).toEqual([
    ['전체 백업', '5'],
    ['전체 용량', '1.1 GB'],
    ['사이트', '1'],
    ['데이터베이스', '3'],
    ['Cron', '1'],
  ]);
  expect(await page.locator('.banner.warn').textContent()).toBe(
    '백업 전체 용량이 1GB를 초과했습니다. 오래된 백업을 정리하세요.',
  );
  const rows = await tableTexts(table(page));
  expect(rows[0]).toEqual([
    '사이트',
    'shop.example.com',
    'site-shop-20260101-0300.tar.gz',
    '50.0 MB',
    '2026. 1. 1. 오전 4:00:00',
    '다운로드복원삭제',
  ]);
  expect(rows[3].slice(0, 2)).toEqual(['Cron', 'crontab']);
  expect(await rowOf(page, 'crontab').getByRole('button').allTextContents()).toEqual([
    '다운로드',
    '삭제',
  ]);
  expect(await rowOf(page, 'crontab').locator('td').nth(2).getAttribute('title')).toBe(
    'cron-20260101.txt',
  );
  expect(await page.locator('.section-head .badge').textContent()).toBe('5');
  expect(await page.locator('.panel .panel-note').textContent()).toBe(
    '사용 가능: 목록·용량·사이트/DB/Cron 생성·다운로드·복원·삭제·정리 (backup.write 또는 admin.full). 생성은 용량에 따라 수 분이 걸릴 수 있습니다. 다운로드는 앱이 HTTPS로 직접 받아 Downloads 폴더에 저장합니다(자체서명 trust_mode 적용). 패널 서버에 백업 다운로드 수정본(0.1.47+)이 배포되어 있어야 합니다.',
  );
  await shoot(app, 'backups', { small: true });
  expect(app.problems).toEqual([]);
  await app.close();
});

test('without usage the totals come from the list; the kind filter and the search leave them alone', async () => {
  const app = await openBackups({ 'backup.usage': { reject: '허용되지 않은 call: backup.usage' } });
  const page = app.page;
  expect(await statbar(page)).toEqual([
    ['전체 백업', '5'],
    ['전체 용량', '0.0 B'],
    ['사이트', '1'],
    ['데이터베이스', '3'],
    ['Cron', '1'],
  ]);
  expect(await page.locator('.toast').count()).toBe(0);
  expect(await page.locator('.banner.warn').count()).toBe(0);
  await page.getByRole('combobox', { name: '종류 필터' }).selectOption('db');
  await page.getByRole('searchbox', { name: '백업 검색' }).fill('  NIGHTLY ');
  await expect
    .poll(async () => (await tableTexts(table(page))).map((r) => r[1]))
    .toEqual(['shop', 'Nightly-Analytics']);
  expect(await page.locator('.section-head .badge').textContent()).toBe('2');
  expect((await statbar(page))[0]).toEqual(['전체 백업', '5']);
  await page.getByRole('searchbox', { name: '백업 검색' }).fill('없음');
  await expect.poll(() => tableTexts(table(page))).toEqual([['백업이 없습니다.']]);
  await app.close();
});

test('a failed list: only the error panel and a toast; read again, "-" counts until the list is back', async () => {
  const app = await openBackups({
    'backup.list': [{ reject: '연결 실패: 거부됨' }, { hold: true }],
  });
  const page = app.page;
  expect(await toastOf(app, 'bad')).toBe('연결 실패: 거부됨');
  expect(await page.locator('.page-content .error-text').textContent()).toBe('연결 실패: 거부됨');
  expect(await page.locator('.statbar').count()).toBe(0);
  await page.getByRole('button', { name: '새로고침' }).last().click();
  await rpcOf(app, 'backup.list', 2);
  await expect
    .poll(() => statbar(page))
    .toEqual([
      ['전체 백업', '-'],
      ['전체 용량', '-'],
      ['사이트', '-'],
      ['데이터베이스', '-'],
      ['Cron', '-'],
    ]);
  expect(await page.locator('.section-head .badge').textContent()).toBe('-');
  expect(await tableTexts(table(page))).toEqual([['불러오는 중…']]);
  await page.evaluate((reply) => window.__fake.release('rpc_call:backup.list', { reply }), BACKUPS);
  await rowOf(page, 'crontab').waitFor();
  expect((await statbar(page))[0]).toEqual(['전체 백업', '5']);
  await app.close();
});

test("a delete answered {ok: false} is refused: the server's text, the list not read again", async () => {
  const app = await openBackups({
    'backup.delete': { reply: { ok: false, error: 'RPC 오류: 백업 파일이 잠겨 있습니다' } },
  });
  const page = app.page;
  await page.clock.install();
  await rowOf(page, 'crontab').getByRole('button', { name: '삭제' }).click();
  await page.getByRole('dialog').getByRole('button', { name: '확인' }).click();
  expect(await toastOf(app, 'bad')).toBe('RPC 오류: 백업 파일이 잠겨 있습니다');
  expect(await page.locator('.toast-ok').count()).toBe(0);
  await page.clock.runFor(300);
  expect(await rpcOf(app, 'backup.list')).toHaveLength(1);
  expect(await page.getByRole('button', { name: '백업 생성' }).isDisabled()).toBe(false);
  await app.close();
});

test('the create dialog: its lists, a missing choice, a site backup with 900 s, a refusal keeps it open', async () => {
  const app = await openBackups({
    'site.list': { reply: [...SITES, { site: { name: 'no-id' } }] },
    'database.engines': { reply: ENGINES },
    'database.list': [{ reply: MYSQL_DBS }, { reject: '연결이 끊어졌습니다' }],
    'backup.create': [{ hold: true }, { reject: '디스크 공간 부족' }],
  });
  const page = app.page;
  await page.getByRole('button', { name: '백업 생성' }).click();
  const dialog = page.getByRole('dialog', { name: '백업 생성' });
  // The second engine fails: its databases are missing and its note is the toast.
  expect(await toastOf(app, 'bad')).toBe('postgres: 연결이 끊어졌습니다');
  const routes = await rpcRoutes(app);
  expect(routes.slice(routes.indexOf('site.list'))).toEqual([
    'site.list',
    'database.engines',
    'database.list',
    'database.list',
  ]);
  expect((await rpcOf(app, 'database.list', 2)).map((c) => c.args)).toEqual([
    { engine: 'mysql' },
    { engine: 'postgres' },
  ]);
  const target = dialog.locator('#backup-target');
  expect(await target.locator('option').allTextContents()).toEqual([
    '선택…',
    'shop.example.com',
    'blog',
    'api-gateway',
  ]);
  await target.selectOption('3');
  await page.screenshot({ path: screenshotPath('backups-create-dark') });

  // Changing the kind clears the choice.
  await dialog.locator('#backup-kind').selectOption('db');
  expect(await target.locator('option').allTextContents()).toEqual([
    '선택…',
    'mysql · shop',
    'mysql · blog',
    'mysql · analytics',
  ]);
  expect(await target.inputValue()).toBe('');
  await dialog.getByRole('button', { name: '생성' }).click();
  expect(await toastOf(app, 'info')).toBe('데이터베이스를 선택하세요');
  expect(await rpcRoutes(app)).not.toContain('backup.create');

  await dialog.locator('#backup-kind').selectOption('site');
  await target.selectOption('1');
  await dialog.getByRole('button', { name: '생성' }).click();
  expect(await toastOf(app, 'info')).toBe(
    '백업을 생성하고 있습니다. 용량에 따라 수 분이 걸릴 수 있습니다…',
  );
  expect(await rpcOf(app, 'backup.create')).toEqual([
    call('backup', 'create', { kind: 'site', id: 1 }, 900),
  ]);
  expect(await dialog.getByRole('button', { name: '생성' }).isDisabled()).toBe(true);
  expect(await page.getByRole('button', { name: '백업 생성' }).isDisabled()).toBe(true);
  await page.evaluate(() =>
    window.__fake.release('rpc_call:backup.create', { reply: { ok: true } }),
  );
  expect(await toastOf(app, 'ok')).toBe('백업을 생성했습니다');
  await expect.poll(() => dialog.count()).toBe(0);
  await rpcOf(app, 'backup.list', 2);

  // A second opening reads the lists again; a Cron backup sends only its kind.
  await page.getByRole('button', { name: '백업 생성' }).click();
  await rpcOf(app, 'site.list', 2);
  await dialog.locator('#backup-kind').selectOption('cron');
  expect(await dialog.locator('.panel-note').textContent()).toBe(
    '현재 crontab을 파일로 백업합니다.',
  );
  await dialog.getByRole('button', { name: '생성' }).click();
  expect((await rpcOf(app, 'backup.create', 2))[1]).toEqual(
    call('backup', 'create', { kind: 'cron' }, 900),
  );
  expect(await toastOf(app, 'bad')).toBe('디스크 공간 부족');
  expect(await dialog.count()).toBe(1);
  await app.close();
});

test('the create dialog with nothing to offer shows its notes', async () => {
  const app = await openBackups({
    'site.list': { reject: '권한 없음' },
    'database.engines': { reply: [ENGINES[2]] },
  });
  const page = app.page;
  await page.getByRole('button', { name: '백업 생성' }).click();
  expect(await toastOf(app, 'bad')).toBe('사이트 목록: 권한 없음');
  const dialog = page.getByRole('dialog', { name: '백업 생성' });
  expect(await dialog.locator('.panel-note').textContent()).toBe(
    '불러온 사이트가 없습니다. 토큰에 site 목록 권한이 있는지 확인하세요.',
  );
  await dialog.locator('#backup-kind').selectOption('db');
  expect(await dialog.locator('.panel-note').textContent()).toBe(
    '백업 가능한 DB가 없습니다. 패널에 등록된 DB만 선택할 수 있습니다.',
  );
  expect(await rpcRoutes(app)).not.toContain('database.list');
  await app.close();
});

test('prune, restore and delete ask first and send their call only after 확인', async () => {
  const app = await openBackups({
    'backup.prune': [{ reply: { deleted: 3 } }, { reply: {} }],
    'backup.restore': { reply: null },
    'backup.delete': { reply: null },
  });
  const page = app.page;
  const dialog = page.getByRole('dialog');
  const confirm = async (title, body) => {
    expect(await dialog.locator('#modal-title').textContent()).toBe(title);
    expect(await dialog.locator('.modal-body').textContent()).toBe(body);
    await dialog.getByRole('button', { name: '확인' }).click();
  };

  await page.getByRole('combobox', { name: '정리 기간' }).selectOption('90');
  await page.getByRole('combobox', { name: '정리 종류' }).selectOption('cron');
  await page.getByRole('button', { name: '오래된 백업 정리' }).click();
  expect(await rpcRoutes(app)).not.toContain('backup.prune');
  await confirm(
    '오래된 백업 정리',
    'Cron 90일 이상 된 백업을 삭제합니다. 삭제 후에는 복구할 수 없습니다.',
  );
  expect(await rpcOf(app, 'backup.prune')).toEqual([
    call('backup', 'prune', { days: 90, kind: 'cron' }),
  ]);
  expect(await toastOf(app, 'ok')).toBe('3건 삭제했습니다');
  await rpcOf(app, 'backup.list', 2);

  await page.getByRole('combobox', { name: '정리 기간' }).selectOption('7');
  await page.getByRole('combobox', { name: '정리 종류' }).selectOption('');
  await page.getByRole('button', { name: '오래된 백업 정리' }).click();
  await confirm(
    '오래된 백업 정리',
    '전체 7일 이상 된 백업을 삭제합니다. 삭제 후에는 복구할 수 없습니다.',
  );
  expect((await rpcOf(app, 'backup.prune', 2))[1].args).toEqual({ days: 7, kind: null });
  await expect.poll(() => page.locator('.toast').textContent()).toBe('0건 삭제했습니다');

  await rowOf(page, 'db-blog').getByRole('button', { name: '복원' }).click();
  await confirm(
    '백업 복원',
    "'db-blog-20251224.sql.gz' DB를 복원합니다. 현재 데이터베이스는 백업 시점으로 덮어써집니다.",
  );
  expect(await rpcOf(app, 'backup.restore')).toEqual([
    call('backup', 'restore', { id: 'b3' }, 900),
  ]);
  expect(await toastOf(app, 'ok')).toBe('복원 요청이 완료되었습니다');

  await rowOf(page, 'site-shop').getByRole('button', { name: '복원' }).click();
  expect(await dialog.locator('.modal-body').textContent()).toBe(
    "'site-shop-20260101-0300.tar.gz' 사이트를 복원합니다. 복원 전 현재 문서 루트가 자동 백업됩니다.",
  );
  await dialog.getByRole('button', { name: '취소' }).click();
  expect(await rpcOf(app, 'backup.restore')).toHaveLength(1);

  const listsBefore = (await rpcOf(app, 'backup.list')).length;
  await rowOf(page, 'crontab').getByRole('button', { name: '삭제' }).click();
  await confirm('백업 삭제', "'cron-20260101.txt' 백업을 삭제할까요?");
  expect(await rpcOf(app, 'backup.delete')).toEqual([call('backup', 'delete', { id: 'b4' })]);
  expect(await toastOf(app, 'ok')).toBe('삭제했습니다');
  await rpcOf(app, 'backup.list', listsBefore + 1);
  await app.close();
});

const banner = (page) => page.locator('.download-status');
const progress = (phase, percent, received, total, message, extra = {}) => ({
  phase,
  percent,
  received,
  total,
  path: '/home/u/Downloads/db-shop.sql.gz',
  httpStatus: 200,
  message,
  ...extra,
});

test('a download: progress out of order in sent order, the page’s own final status, late records dropped', async () => {
  const app = await openBackups({}, { download_backup: { hold: true } });
  const page = app.page;
  await page.clock.install();
  await rowOf(page, 'db-shop-nightly').getByRole('button', { name: '다운로드' }).click();
  const [sent] = await callsOf(app, 'download_backup');
  expect(sent.args).toEqual({ profileId: 'p1', backupId: 'b2' });
  expect(await banner(page).textContent()).toBe(
    '준비 중 · db-shop-nightly-20260101.sql.gz · 0%준비 중…',
  );
  expect(await banner(page).getAttribute('class')).toBe('banner download-status info');
  const deliver = (index, message) =>
    page.evaluate(
      ([ref, d]) => window.__fake.deliver(ref, d),
      [sent.onProgress, { index, message }],
    );

  await deliver(1, progress('downloading', 40, 40, 100, '40.0 B / 100.0 B'));
  expect(await banner(page).textContent()).toBe(
    '준비 중 · db-shop-nightly-20260101.sql.gz · 0%준비 중…',
  );
  await deliver(0, progress('preparing', null, 0, null, '연결 중…'));
  await expect
    .poll(() => banner(page).textContent())
    .toBe('다운로드 중 · db-shop-nightly-20260101.sql.gz · 40%40.0 B / 100.0 B');
  expect(await page.locator('.download-progress').getAttribute('aria-valuenow')).toBe('40');
  expect(await page.locator('.download-progress-bar').getAttribute('style')).toBe('width: 40%;');
  for (const b of await table(page).getByRole('button', { name: '다운로드' }).all())
    expect(await b.isDisabled()).toBe(true);
  expect(await rowOf(page, 'crontab').getByRole('button', { name: '삭제' }).isDisabled()).toBe(
    false,
  );
  await page.screenshot({ path: screenshotPath('backups-download-dark') });

  // The reply overtakes the last records: they reach the channel later and are dropped.
  await page.evaluate(
    ([ref]) => window.__fake.deliver(ref, { index: 4, end: true }),
    [sent.onProgress],
  );
  await deliver(3, progress('done', 100, 100, 100, '완료'));
  await page.evaluate(() =>
    window.__fake.release('download_backup', {
      reply: {
        path: '/home/u/Downloads/db-shop (1).sql.gz',
        bytes: 100,
        filename: 'db-shop.sql.gz',
      },
    }),
  );
  expect(await toastOf(app, 'ok')).toBe('저장됨: db-shop.sql.gz');
  const final =
    '완료 · db-shop-nightly-20260101.sql.gz완료 · /home/u/Downloads/db-shop (1).sql.gz닫기';
  await expect.poll(() => banner(page).textContent()).toBe(final);
  await deliver(2, progress('downloading', 90, 90, 100, '90.0 B / 100.0 B'));
  await page.clock.runFor(50);
  expect(await banner(page).textContent()).toBe(final);
  expect(await banner(page).getAttribute('class')).toBe('banner download-status ok');
  expect(await page.evaluate(() => window.__fake.callbackCount())).toBe(1); // the status subscription only
  await banner(page).getByRole('button', { name: '상태 닫기' }).click();
  expect(await banner(page).count()).toBe(0);
  expect(app.problems).toEqual([]);
  await app.close();
});

test('a download without a length shows the byte count and no bar; one refused with 403 keeps what it knew', async () => {
  const app = await openBackups({}, { download_backup: { hold: true } });
  const page = app.page;
  await rowOf(page, 'crontab').getByRole('button', { name: '다운로드' }).click();
  let [sent] = await callsOf(app, 'download_backup');
  const deliver = (ref, index, message) =>
    page.evaluate(([r, d]) => window.__fake.deliver(r, d), [ref, { index, message }]);
  await deliver(sent.onProgress, 0, progress('downloading', null, 12582912, null, '12.0 MB 받음'));
  await expect
    .poll(() => banner(page).textContent())
    .toBe('다운로드 중 · cron-20260101.txt12.0 MB 받음');
  expect(await page.locator('.download-progress').count()).toBe(0);
  await page.evaluate(() =>
    window.__fake.release('download_backup', {
      reply: { path: '/d/cron.txt', bytes: 3, filename: 'cron.txt' },
    }),
  );
  await expect
    .poll(() => banner(page).textContent())
    .toBe('완료 · cron-20260101.txt완료 · /d/cron.txt닫기');

  await rowOf(page, 'site-shop').getByRole('button', { name: '다운로드' }).click();
  [, sent] = await callsOf(app, 'download_backup', 2);
  await deliver(
    sent.onProgress,
    0,
    progress('error', 0, 0, null, 'HTTP 403', { httpStatus: 403, path: null }),
  );
  await page.evaluate(() =>
    window.__fake.release('download_backup', { reject: '다운로드 요청 실패: HTTP 403 Forbidden' }),
  );
  expect(await toastOf(app, 'bad')).toBe('다운로드 요청 실패: HTTP 403 Forbidden');
  await expect
    .poll(() => banner(page).textContent())
    .toBe(
      '실패 · site-shop-20260101-0300.tar.gz · HTTP 403다운로드 요청 실패: HTTP 403 Forbidden닫기',
    );
  expect(await banner(page).getAttribute('class')).toBe('banner download-status bad');
  expect(
    await rowOf(page, 'site-shop').getByRole('button', { name: '다운로드' }).isDisabled(),
  ).toBe(false);
  await page.screenshot({ path: screenshotPath('backups-download-failed-dark') });
  await app.close();
});

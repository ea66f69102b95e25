// The logs page's text-log tabs: software (log.sources or software.list),
// site and cron logs.
import { expect, test } from 'vitest';
import { toastOf, useBrowser } from './harness.js';
import { openServerPage, rpcOf, rpcRoutes, shoot, tableTexts } from './serverPage.js';

const env = useBrowser();

const tab = (page, name) => page.getByRole('tab', { name, exact: true });
const body = (page) => page.locator('.ptab-body');
const box = (page) => body(page).locator('.log-pre');
const refresh = (page) => page.locator('.page-head').getByRole('button', { name: '새로고침' });
const choice = (page, name) => body(page).getByRole('combobox', { name });

const SOURCES = {
  software: [
    {
      id: 'nginx',
      version: '1.26.1',
      active: true,
      unit: 'nginx.service',
      files: [
        { label: 'access.log', rel: 'logs/access.log', exists: true, size: 2048 },
        { label: 'error.log', rel: 'logs/error.log', exists: false },
      ],
    },
    {
      id: 'php',
      version: ' 8.3 ',
      files: [
        { rel: 'var/log/php-fpm.log', exists: true },
        { label: '느린 로그', rel: 'var/log/slow.log', exists: true, size: 10 },
      ],
    },
    { id: 'redis', files: [] },
    'junk',
  ],
  sites: [
    { id: 7, name: 'shop.example.com' },
    { id: 0, name: 'zero' },
    { id: 9, name: '' },
    { id: 8, name: 'blog' },
  ],
};

test('software from log.sources: entries, journal first, files, line counts; the sites go to the site tab', async () => {
  const app = await openServerPage(env, '로그', {
    'log.audit': { reply: [] },
    'log.sources': { reply: SOURCES },
    'sw.logfile': { reply: { content: 'line 1\r\nline 2\rline 3\n' } },
    'site.log': { reply: { content: ['GET / 200', null, 'GET /x 404'] } },
  });
  const page = app.page;
  await tab(page, '소프트웨어').click();
  expect(await rpcOf(app, 'log.sources')).toEqual([
    { profileId: 'p1', domain: 'log', op: 'sources', args: {} },
  ]);
  expect((await rpcOf(app, 'sw.logfile'))[0].args).toEqual({
    id: 'nginx',
    version: '1.26.1',
    rel: '',
    lines: 500,
  });
  await expect.poll(() => box(page).textContent()).toBe('line 1\nline 2\nline 3\n');
  expect(await choice(page, '소프트웨어').locator('option').allTextContents()).toEqual([
    'nginx 1.26.1 (사용 중)',
    'php 8.3',
  ]);
  const files = choice(page, '로그 파일').locator('option');
  expect(await files.allTextContents()).toEqual([
    'systemd 저널 (nginx.service)',
    'access.log · 2.0 KB',
    'error.log (없음)',
  ]);
  expect(await files.evaluateAll((o) => o.map((x) => x.disabled))).toEqual([false, false, true]);
  expect(await body(page).locator('.section-head .badge').textContent()).toBe('2');
  await shoot(app, 'logs-software', { small: true });

  await choice(page, '로그 파일').selectOption('logs/access.log');
  expect((await rpcOf(app, 'sw.logfile', 2))[1].args).toEqual({
    id: 'nginx',
    version: '1.26.1',
    rel: 'logs/access.log',
    lines: 500,
  });
  await choice(page, '표시 줄 수').selectOption('2000');
  expect((await rpcOf(app, 'sw.logfile', 3))[2].args.lines).toBe(2000);
  // Another entry starts on its first existing file.
  await choice(page, '소프트웨어').selectOption('1');
  expect((await rpcOf(app, 'sw.logfile', 4))[3].args).toEqual({
    id: 'php',
    version: '8.3',
    rel: 'var/log/php-fpm.log',
    lines: 2000,
  });
  expect(await choice(page, '로그 파일').locator('option').allTextContents()).toEqual([
    'var/log/php-fpm.log',
    '느린 로그 · 10.0 B',
  ]);

  // The site tab uses the sites that log.sources listed: no site.list, the first chosen.
  await tab(page, '사이트').click();
  expect((await rpcOf(app, 'site.log'))[0].args).toEqual({ id: 7, type: 'access', lines: 500 });
  expect(await choice(page, '사이트').locator('option').allTextContents()).toEqual([
    '사이트 선택…',
    'shop.example.com',
    'blog',
  ]);
  await expect.poll(() => box(page).textContent()).toBe('GET / 200\n\nGET /x 404');
  await choice(page, '로그 종류').selectOption('error');
  expect((await rpcOf(app, 'site.log', 2))[1].args).toEqual({ id: 7, type: 'error', lines: 500 });
  await choice(page, '사이트').selectOption('8');
  expect((await rpcOf(app, 'site.log', 3))[2].args).toEqual({ id: 8, type: 'error', lines: 500 });
  expect(await rpcRoutes(app)).not.toContain('site.list');
  expect((await rpcRoutes(app)).filter((r) => r === 'log.sources')).toHaveLength(1);
  await shoot(app, 'logs-site');
  expect(app.problems).toEqual([]);
  await app.close();
});

test('a server without log.sources: software.list, sw.logs before the first log, then sw.logfile', async () => {
  const app = await openServerPage(env, '로그', {
    'log.audit': { reply: [] },
    'log.sources': { reject: 'RPC 오류: 아직 구현되지 않았습니다 (log.sources)' },
    'software.list': {
      reply: {
        packages: [
          {
            id: 'mariadb',
            installed: [{ version: '10.11', active: true }, { version: '' }, { version: '11.4' }],
          },
          { id: ' ', installed: [{ version: '1' }] },
        ],
      },
    },
    'sw.logs': {
      reply: {
        files: [{ label: 'error', rel: 'log/error.log', exists: true }],
        unit: 'mariadb.service',
      },
    },
    'sw.logfile': [
      { reply: { content: '' } },
      { reject: '로그를 읽을 수 없습니다' },
      { reject: '허용되지 않은 call' },
    ],
    'site.list': { reply: [{ site: { id: 3, name: '' } }, { site: { name: 'no-id' } }] },
    'site.log': { reply: { content: '' } },
  });
  const page = app.page;
  await tab(page, '소프트웨어').click();
  expect((await rpcOf(app, 'sw.logs'))[0].args).toEqual({ id: 'mariadb', version: '10.11' });
  expect((await rpcOf(app, 'sw.logfile'))[0].args).toEqual({
    id: 'mariadb',
    version: '10.11',
    rel: '',
    lines: 500,
  });
  const routes = await rpcRoutes(app);
  expect(routes.slice(routes.indexOf('log.sources'))).toEqual([
    'log.sources',
    'software.list',
    'sw.logs',
    'sw.logfile',
  ]);
  expect(await choice(page, '소프트웨어').locator('option').allTextContents()).toEqual([
    'mariadb 10.11 (사용 중)',
    'mariadb 11.4',
  ]);
  // The completed entry now offers its journal and file.
  expect(await choice(page, '로그 파일').locator('option').allTextContents()).toEqual([
    'systemd 저널 (mariadb.service)',
    'error',
  ]);
  await expect.poll(() => box(page).textContent()).toBe('(내용이 없습니다)');
  expect(await page.locator('.toast').count()).toBe(0);

  // A failed log: the error line, an empty box, a toast; an unavailable one: no toast.
  await body(page).getByRole('button', { name: '새로고침' }).click();
  expect(await toastOf(app, 'bad')).toBe('로그를 읽을 수 없습니다');
  expect(await body(page).locator('.error-text').textContent()).toBe('로그를 읽을 수 없습니다');
  await page.evaluate(() => document.querySelector('.toast')?.remove());
  await choice(page, '표시 줄 수').selectOption('200');
  await expect
    .poll(() => body(page).locator('.error-text').textContent())
    .toBe('허용되지 않은 call');
  expect(await page.locator('.toast').count()).toBe(0);
  expect(await box(page).textContent()).toBe('(내용이 없습니다)');
  expect(await rpcOf(app, 'sw.logs')).toHaveLength(1);

  // The site tab without log.sources sites falls back to site.list; a site without a name stays.
  await tab(page, '사이트').click();
  await rpcOf(app, 'site.list');
  expect(await choice(page, '사이트').locator('option').allTextContents()).toEqual([
    '사이트 선택…',
    '',
  ]);
  expect((await rpcOf(app, 'site.log'))[0].args).toEqual({ id: 3, type: 'access', lines: 500 });
  await app.close();
});

test('software and site failures: the scopes panels; no sites asks to choose one', async () => {
  const app = await openServerPage(env, '로그', {
    'log.audit': { reply: [] },
    'log.sources': { reject: '연결 실패: 거부됨' },
    'site.list': [{ reject: '권한 부족' }, { reply: [] }],
  });
  const page = app.page;
  await tab(page, '소프트웨어').click();
  await body(page).locator('.error-text').waitFor();
  expect(await body(page).locator('.scope-list li').allTextContents()).toEqual([
    'software.read',
    'software.*',
    'audit.read',
  ]);
  expect(await rpcRoutes(app)).not.toContain('software.list');
  expect(await page.locator('.toast').count()).toBe(0);

  await tab(page, '사이트').click();
  await body(page).locator('.error-text').waitFor();
  expect(await body(page).locator('.error-text').textContent()).toBe('권한 부족');
  expect(await body(page).locator('.scope-list li').allTextContents()).toEqual([
    'site.read',
    'site.*',
  ]);
  expect(await body(page).locator('h2').textContent()).toBe('사이트 로그 (nginx)');
  await refresh(page).click();
  expect(await toastOf(app, 'info')).toBe('사이트를 선택하세요');
  await tab(page, 'Cron').click();
  await tab(page, '사이트').click();
  await rpcOf(app, 'site.list', 2);
  await app.close();
});

test('cron: jobs from tasks, the log only on demand with its history, refresh reloads both', async () => {
  const history = {
    rows: [
      {
        id: 1,
        ts: 1767207600,
        status: 'success',
        source: 'schedule',
        duration_ms: 0,
        output: 'ok',
      },
      { id: 2, ts: 1767121200, status: '', source: '', output: '' },
    ],
  };
  const app = await openServerPage(env, '로그', {
    'log.audit': { reply: [] },
    'cron.list': {
      reply: {
        tasks: [
          { id: 4, name: '백업', kind_label: '셸', enabled: true },
          { id: 5, name: '정리', enabled: false },
        ],
      },
    },
    'cron.log': [
      { reply: { log: ['시작', '완료'] } },
      { reply: { log: 'again' } },
      { reject: '로그 없음' },
    ],
    'cron.history': [{ reply: history }, { reject: '실패' }],
  });
  const page = app.page;
  await tab(page, 'Cron').click();
  expect(await rpcOf(app, 'cron.list')).toEqual([
    { profileId: 'p1', domain: 'cron', op: 'list', args: {} },
  ]);
  const jobs = choice(page, '예약 작업');
  await expect
    .poll(() => jobs.locator('option').allTextContents())
    .toEqual(['작업 선택…', '백업 · 셸', '정리 (중지)']);
  expect(await jobs.inputValue()).toBe('4');
  expect(await box(page).textContent()).toBe('작업을 선택한 뒤 불러오세요.');
  expect(await rpcRoutes(app)).not.toContain('cron.log');

  await body(page).getByRole('button', { name: '불러오기' }).click();
  expect((await rpcOf(app, 'cron.log'))[0].args).toEqual({ id: 4 });
  expect((await rpcOf(app, 'cron.history'))[0].args).toEqual({ id: 4 });
  await expect.poll(() => box(page).textContent()).toBe('시작\n완료');
  const table = body(page).locator('.data-table');
  await table.waitFor();
  expect((await tableTexts(table)).map((r) => r.slice(1))).toEqual([
    ['success', 'schedule', '0 ms', 'ok'],
    ['-', '-', '-', '-'],
  ]);
  await shoot(app, 'logs-cron');

  // Refresh reloads the list and, with a job chosen, the log; a failed history drops the table.
  await refresh(page).click();
  await rpcOf(app, 'cron.history', 2);
  expect((await rpcRoutes(app)).filter((r) => r === 'cron.list')).toHaveLength(2);
  await expect.poll(() => table.count()).toBe(0);
  expect(await box(page).textContent()).toBe('again');

  await jobs.selectOption('5');
  await body(page).getByRole('button', { name: '불러오기' }).click();
  expect(await toastOf(app, 'bad')).toBe('로그 없음');
  expect(await body(page).locator('.error-text').textContent()).toBe('로그 없음');
  expect(await box(page).textContent()).toBe('작업을 선택한 뒤 불러오세요.');
  await app.close();
});

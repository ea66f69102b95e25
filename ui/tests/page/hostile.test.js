// Server texts holding markup are shown as text on every page built here.
import { expect, test } from 'vitest';
import { toastOf, useBrowser } from './harness.js';
import { openServerPage } from './serverPage.js';

const env = useBrowser();

const body = (page) => page.locator('.ptab-body');

test('logs, sites, settings, backups and processes show markup as text and run nothing', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const app = await openServerPage(env, '로그', {
    'log.audit': {
      reply: [{ id: 1, ts: 1767207600, level: evil, category: evil, ip: evil, message: evil }],
    },
    'log.sources': { reply: { software: [{ id: evil, version: '1', unit: evil }] } },
    'sw.logfile': { reply: { content: evil } },
    'site.list': {
      reply: [
        { site: { id: 1, name: evil, path: evil, php_version: evil }, domains: [{ domain: evil }] },
      ],
    },
    'process.list': {
      reply: {
        processes: [{ pid: 5, user: evil, name: evil, command: evil }],
        listeners: [{ process: evil }],
      },
    },
    'settings.get': { reply: { [evil]: evil } },
    'backup.list': {
      reply: { items: [{ id: evil, kind: evil, name: evil, filename: evil, size: 1 }] },
    },
    'backup.usage': { reply: { usage: { warn: true, warn_threshold_gb: evil } } },
    'process.kill': { reject: evil },
  });
  const page = app.page;
  await body(page).locator('.log-msg', { hasText: evil }).waitFor();
  await page.getByRole('tab', { name: '소프트웨어', exact: true }).click();
  await expect.poll(() => body(page).locator('.log-pre').textContent()).toBe(evil);
  expect(
    await body(page)
      .getByRole('combobox', { name: '로그 파일' })
      .locator('option')
      .first()
      .textContent(),
  ).toBe(`systemd 저널 (${evil})`);
  for (const [nav, text] of [
    ['웹사이트', evil],
    ['설정', evil],
    ['백업', `백업 전체 용량이 ${evil}GB를 초과했습니다. 오래된 백업을 정리하세요.`],
  ]) {
    await page.locator('.sidebar-nav').getByRole('button', { name: nav, exact: true }).click();
    await page.locator('.page-content', { hasText: text }).waitFor();
  }
  await page.locator('.sidebar-nav').getByRole('button', { name: '프로세스', exact: true }).click();
  await page
    .locator('.page-content tbody tr', { hasText: evil })
    .first()
    .getByRole('button', { name: '종료' })
    .click();
  expect(await page.locator('.modal-body').textContent()).toBe(
    `${evil} (PID 5) 에 SIGTERM (정상 종료 요청) 를 보냅니다.`,
  );
  await page.getByRole('button', { name: '확인' }).click();
  expect(await toastOf(app, 'bad')).toBe(evil);
  expect(await page.locator('#root img:not(.logo-symbol):not(.logo-wordmark-img)').count()).toBe(0);
  expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
  await app.close();
});

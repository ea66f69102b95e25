// The backups page's rules and its download progress handling.
import { describe, expect, test } from 'vitest';
import { installFakeBridge } from '../page/fake_bridge.js';
import { api } from '../../src/api.js';
import {
  backupEngines,
  backupTotals,
  createArgs,
  createSites,
  engineDatabases,
  pruneBody,
  usageWarning,
  visibleBackups,
} from '../../src/pages/backups/backupRows.js';
import { bannerOf, runDownload } from '../../src/pages/backups/downloadStatus.js';

const ITEMS = [
  { id: 1, kind: 'site', name: 'shop', filename: 'site-shop.tgz' },
  { id: 2, kind: 'db', name: 'shop', filename: 'db-shop-NIGHTLY.sql' },
  { id: 3, kind: 'db', name: 'Nightly', filename: 'db-x.sql' },
  { id: 4, kind: 'cron', name: 'crontab', filename: 'cron.txt' },
];

test.each([
  ['', '', [1, 2, 3, 4]],
  ['db', '', [2, 3]],
  ['db', ' nightly ', [2, 3]],
  ['', 'site', [1]],
  ['', 'db shop', [2]],
  ['cron', 'shop', []],
])('kind %j and query %j show %j', (kind, query, ids) => {
  expect(visibleBackups(ITEMS, kind, query).map((i) => i.id)).toEqual(ids);
});

test('totals from the usage where it gives them, else counted from the whole list', () => {
  expect(backupTotals(ITEMS, null)).toEqual({ total: 4, bytes: 0, site: 1, db: 2, cron: 1 });
  expect(backupTotals(ITEMS, { total_count: 9, total_bytes: 5, db_count: 0 })).toEqual({
    total: 9,
    bytes: 5,
    site: 1,
    db: 0,
    cron: 1,
  });
  expect(usageWarning({ warn: true })).toBe(
    '백업 전체 용량이 -GB를 초과했습니다. 오래된 백업을 정리하세요.',
  );
  expect(usageWarning({ warn: 'yes', warn_threshold_gb: 2 })).toBeNull();
});

test.each([
  ['cron', 90, 'Cron 90일 이상 된 백업을 삭제합니다. 삭제 후에는 복구할 수 없습니다.'],
  ['', 30, '전체 30일 이상 된 백업을 삭제합니다. 삭제 후에는 복구할 수 없습니다.'],
  ['db', 7, '데이터베이스 7일 이상 된 백업을 삭제합니다. 삭제 후에는 복구할 수 없습니다.'],
])('prune body for %j and %d days', (kind, days, body) => expect(pruneBody(kind, days)).toBe(body));

describe('the create dialog', () => {
  test('sites with an id above 0; engines that are installed, named and back up', () => {
    expect(
      createSites([
        { site: { id: 2, name: 'a' } },
        { site: { name: 'b' } },
        { site: { id: '3' } },
        null,
      ]),
    ).toEqual([
      { id: 2, name: 'a' },
      { id: 3, name: '' },
    ]);
    expect(createSites({ rows: [] })).toEqual([]);
    expect(
      backupEngines([
        { id: 'mysql', installed: true },
        { id: 'pg', installed: true, supports_backup: false },
        { id: 'redis', installed: false },
        { id: '', installed: true },
        { id: 'maria', installed: 'yes' },
        { id: 'sqlite', installed: true, supports_backup: null },
      ]),
    ).toEqual(['mysql', 'sqlite']);
  });

  test('databases need a non-zero numeric id and are labelled by engine and name', () => {
    expect(
      engineDatabases('mysql', {
        databases: [
          { id: 1, db_name: 'shop', name: 'n' },
          { id: 2, name: 'blog' },
          { id: 3, user: 'etl' },
          { id: 4 },
          { id: 0, db_name: 'zero' },
          { id: '5', db_name: 'text id' },
        ],
      }),
    ).toEqual([
      { id: 1, label: 'mysql · shop' },
      { id: 2, label: 'mysql · blog' },
      { id: 3, label: 'mysql · etl' },
      { id: 4, label: 'mysql · 4' },
    ]);
  });

  test.each([
    ['cron', '', { args: { kind: 'cron' } }],
    ['site', '7', { args: { kind: 'site', id: 7 } }],
    ['site', '', { missing: '사이트를 선택하세요' }],
    ['db', '0', { missing: '데이터베이스를 선택하세요' }],
    ['db', 'x', { missing: '데이터베이스를 선택하세요' }],
  ])('create %s with target %j', (kind, target, out) =>
    expect(createArgs(kind, target)).toEqual(out),
  );
});

describe('download progress', () => {
  function setup(replies) {
    const target = {};
    installFakeBridge({ replies }, target);
    globalThis.__TORVEK__ = target.__TORVEK__;
    const fake = target.__fake;
    let status = null;
    const seen = [];
    const update = (next) => {
      status = next(status);
      seen.push(status);
    };
    const sent = () => fake.calls.find((c) => c.cmd === 'download_backup').args;
    const deliver = (index, message) => fake.deliver(sent().onProgress, { index, message });
    return { fake, update, seen, deliver, sent, status: () => status };
  }
  const record = (phase, percent, extra = {}) => ({
    phase,
    percent,
    received: 0,
    total: null,
    path: '/d/f.gz',
    httpStatus: 200,
    message: `${phase} ${percent}`,
    ...extra,
  });

  test('records in sent order whatever the arrival order; late ones after the reply are dropped', async () => {
    const t = setup({ download_backup: { hold: true } });
    const done = runDownload(api, 'p1', 'b7', 'f.gz', t.update);
    expect(t.sent().args).toEqual({ profileId: 'p1', backupId: 'b7' });
    expect(t.status()).toMatchObject({
      phase: 'preparing',
      percent: 0,
      message: '준비 중…',
      backupId: 'b7',
      label: 'f.gz',
    });
    t.deliver(1, record('downloading', 50));
    t.deliver(0, record('preparing', null));
    t.deliver(3, record('done', 100));
    expect(t.seen.map((s) => s.message)).toEqual(['준비 중…', 'preparing null', 'downloading 50']);
    t.fake.release('download_backup', {
      reply: { path: '/d/f (1).gz', bytes: 9, filename: 'f.gz' },
    });
    expect(await done).toEqual({
      ok: true,
      result: { path: '/d/f (1).gz', bytes: 9, filename: 'f.gz' },
    });
    t.deliver(2, record('downloading', 90));
    expect(t.status()).toMatchObject({
      phase: 'done',
      percent: 100,
      path: '/d/f (1).gz',
      message: '완료 · /d/f (1).gz',
    });
    expect(t.seen).toHaveLength(4);
  });

  test('a failure keeps the percent, path and status it knew, with the error as message', async () => {
    const t = setup({ download_backup: { hold: true } });
    const done = runDownload(api, 'p1', 'b7', 'f.gz', t.update);
    t.deliver(0, record('downloading', 30, { httpStatus: 403 }));
    t.fake.release('download_backup', { reject: '다운로드 요청 실패: HTTP 403' });
    expect(await done).toEqual({ ok: false, error: '다운로드 요청 실패: HTTP 403' });
    expect(t.status()).toEqual({
      backupId: 'b7',
      label: 'f.gz',
      phase: 'error',
      percent: 30,
      path: '/d/f.gz',
      httpStatus: 403,
      message: '다운로드 요청 실패: HTTP 403',
    });
    expect(t.fake.callbackCount()).toBe(0);
  });

  test.each([
    [
      { phase: 'preparing', percent: 0, message: '준비 중…' },
      { tone: 'info', word: '준비 중', percent: 0, httpStatus: null, bar: null, closable: false },
    ],
    [
      { phase: 'downloading', percent: 40, message: 'm' },
      { tone: 'info', word: '다운로드 중', percent: 40, bar: 40, closable: false },
    ],
    [
      { phase: 'downloading', percent: null, message: '12.0 MB' },
      { percent: null, bar: null, message: '12.0 MB' },
    ],
    [
      { phase: 'done', percent: 100, httpStatus: 200 },
      { tone: 'ok', word: '완료', percent: null, httpStatus: null, closable: true },
    ],
    [
      { phase: 'error', percent: 10, httpStatus: 403 },
      { tone: 'bad', word: '실패', percent: null, httpStatus: 403, bar: null, closable: true },
    ],
    [{ phase: 'error', httpStatus: 0 }, { httpStatus: null }],
    [{ phase: 'weird' }, { tone: 'info', word: '실패', closable: false }],
  ])('banner of %j', (status, banner) => expect(bannerOf(status)).toMatchObject(banner));
});

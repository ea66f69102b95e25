// The logs page's pure rules: arguments, reply reading, paging and the
// text-log tabs' sources.
import { describe, expect, test } from 'vitest';
import {
  auditArgs,
  auditRows,
  isUnavailable,
  journalRows,
  levelTone,
  localDateSeconds,
  pageRows,
  pagerRange,
  replyFailure,
  systemArgs,
  unitNames,
  wafArgs,
  wafNote,
  wafRows,
  wafTime,
} from '../../src/pages/logs/rowLogs.js';
import {
  cronJobLabel,
  durationText,
  fileOptionLabel,
  firstRel,
  linesNumber,
  logFileChoices,
  logText,
  sitesFromSiteList,
  sitesFromSources,
  softwareFromPackages,
  softwareFromSources,
} from '../../src/pages/logs/textLogs.js';

test.each([
  ['RPC 오류: 아직 구현되지 않았습니다', true],
  ['허용되지 않은 call: log.ssh', true],
  ['RPC 오류: 허용되지 않는 RPC 호출입니다: log.x', false],
  [undefined, false],
])('isUnavailable(%j) is %s', (text, yes) => expect(isUnavailable(text)).toBe(yes));

test.each([
  ['ERROR', 'danger'],
  ['crit', 'danger'],
  ['warning', 'warning'],
  ['Warn', 'warning'],
  ['info', 'info'],
  ['DEBUG', 'muted'],
  ['', 'muted'],
  [undefined, 'muted'],
])('level %j has tone %s', (level, tone) => expect(levelTone(level)).toBe(tone));

test.each([
  ['2024-05-01T10:20:30+09:00', '2024-05-01 10:20:30'],
  ['2024-05-01T10:20:30.123Z', '2024-05-01 10:20:30.123'],
  ['2024-05-01T10:20:30-05:30', '2024-05-01 10:20:30'],
  ['Jan 1 T 10:00', 'Jan 1   10:00'],
  [undefined, ''],
])('wafTime(%j) -> %j', (text, shown) => expect(wafTime(text)).toBe(shown));

describe('audit arguments', () => {
  test('the same start and end day span 00:00:00 to 23:59:59 local time', () => {
    const args = auditArgs({
      offset: 0,
      level: '',
      category: '',
      search: '',
      fromDate: '2026-03-10',
      toDate: '2026-03-10',
    });
    expect(args.from_ts).toBe(Math.floor(new Date(2026, 2, 10, 0, 0, 0).getTime() / 1000));
    expect(args.to_ts - args.from_ts).toBe(86399);
  });

  test('keys in their order, each only when set; unreadable dates add nothing', () => {
    const args = auditArgs({
      offset: 100,
      level: 'ERROR',
      category: 'ssh',
      search: '  x ',
      fromDate: '2026-02-30',
      toDate: 'nope',
    });
    expect(JSON.stringify(args)).toBe(
      '{"limit":50,"offset":100,"level":"ERROR","category":"ssh","q":"x"}',
    );
    expect(auditArgs({ offset: 0, search: '   ' })).toEqual({ limit: 50, offset: 0 });
    expect(localDateSeconds('2026-13-01', 0, 0, 0)).toBeNull();
  });
});

test('system and WAF arguments in their order, each only when set', () => {
  expect(JSON.stringify(systemArgs({ unit: 'a.service', priority: '3', search: ' q ' }))).toBe(
    '{"limit":500,"unit":"a.service","priority":"3","q":"q"}',
  );
  expect(systemArgs({ unit: '', priority: '', search: '' })).toEqual({ limit: 500 });
  expect(JSON.stringify(wafArgs({ rule: '-', status: '405', search: 'ua', hard: true }))).toBe(
    '{"limit":300,"rule":"-","status":"405","q":"ua","hard":"1"}',
  );
  expect(wafArgs({ rule: '', status: '', search: ' ', hard: false })).toEqual({ limit: 300 });
});

test('rows of each reply shape', () => {
  const list = [{ a: 1 }];
  expect([auditRows(list), auditRows({ rows: list }), auditRows({ items: list })]).toEqual([
    list,
    list,
    [],
  ]);
  expect([journalRows(list), journalRows({ rows: list }), journalRows({ rows: 'x' })]).toEqual([
    list,
    list,
    [],
  ]);
  expect([wafRows(list), wafRows({ rows: list })]).toEqual([[], list]);
  expect([unitNames({ units: ['a', 1] }), unitNames(['b']), unitNames({})]).toEqual([
    ['a', '1'],
    ['b'],
    [],
  ]);
  expect(replyFailure({ ok: false, error: '실패' })).toBe('실패');
  expect(replyFailure({ ok: false, error: { message: '객체' } })).toBe('객체');
  expect([
    replyFailure({ ok: false }),
    replyFailure({ ok: true, error: 'x' }),
    replyFailure([]),
  ]).toEqual([null, null, null]);
});

test('the WAF note', () => {
  expect(wafNote({ exists: true, scanned: 10, path: '/w.log' }, 2)).toBe(
    '최근 10줄을 읽어 2건이 조건에 맞습니다. (/w.log)',
  );
  expect(wafNote({ exists: true }, 0)).toBe('최근 0줄을 읽어 0건이 조건에 맞습니다.');
  expect(wafNote({ exists: false, path: '/w.log' }, 0)).toBe(
    'WAF 로그 파일이 아직 없습니다. (/w.log)',
  );
});

test.each([
  [500, 1, { pages: 10, current: 1, first: 1, last: 50 }],
  [500, 10, { pages: 10, current: 10, first: 451, last: 500 }],
  [500, 12, { pages: 10, current: 10, first: 451, last: 500 }],
  [0, 1, { pages: 1, current: 1, first: 0, last: 0 }],
  [51, 2, { pages: 2, current: 2, first: 51, last: 51 }],
])('pager over %d rows on page %d', (total, page, range) =>
  expect(pagerRange(total, page, 50)).toEqual(range),
);

test('client pages hold 50 rows', () => {
  const rows = Array.from({ length: 120 }, (_, i) => i);
  expect(pageRows(rows, 3)).toEqual(rows.slice(100));
  expect(pageRows(rows, 1)).toHaveLength(50);
});

test.each([
  [undefined, ''],
  [null, ''],
  [['a', null, 'c'], 'a\n\nc'],
  ['a\r\nb\rc\n', 'a\nb\nc\n'],
  [42, '42'],
])('logText(%j)', (content, text) => expect(logText(content)).toBe(text));

describe('software sources', () => {
  test('log.sources: trimmed ids and versions, dropped elements, files read', () => {
    const entries = softwareFromSources({
      software: [
        {
          id: ' nginx ',
          version: '1.2',
          active: 1,
          unit: 'nginx.service',
          files: [
            { rel: 'a.log', exists: true, size: 2048 },
            { label: 'B', rel: 'b.log', size: '3' },
            'x',
          ],
        },
        { id: 'php' },
        { version: '1' },
        'junk',
        { id: 'redis', version: '7', files: 'none' },
      ],
    });
    expect(entries).toEqual([
      {
        id: 'nginx',
        version: '1.2',
        active: true,
        unit: 'nginx.service',
        files: [
          { label: 'a.log', rel: 'a.log', exists: true, size: 2048 },
          { label: 'B', rel: 'b.log', exists: undefined },
          { label: '', rel: '', exists: undefined },
        ],
      },
      { id: 'redis', version: '7', active: false, unit: '', files: [] },
    ]);
    expect(softwareFromSources([])).toEqual([]);
    expect(softwareFromSources({ software: {} })).toEqual([]);
  });

  test('software.list: one entry per installed version', () => {
    expect(
      softwareFromPackages({
        packages: [
          {
            id: 'maria',
            installed: [{ version: '10' }, { version: ' ' }, { version: '11', active: true }, 'x'],
          },
          { id: '', installed: [{ version: '1' }] },
          { id: 'none', installed: {} },
        ],
      }),
    ).toEqual([
      { id: 'maria', version: '10', active: false, unit: '', files: [] },
      { id: 'maria', version: '11', active: true, unit: '', files: [] },
    ]);
    expect(softwareFromPackages(null)).toEqual([]);
  });

  test.each([
    [{ unit: 'u', files: [{ rel: 'a', exists: true }] }, ''],
    [
      {
        unit: '',
        files: [
          { rel: 'a', exists: false },
          { rel: 'b', exists: true },
        ],
      },
      'b',
    ],
    [{ unit: '', files: [{ rel: 'a', exists: false }] }, 'a'],
    [{ unit: '', files: [] }, ''],
    [undefined, ''],
  ])('first log of %j is %j', (entry, rel) => expect(firstRel(entry)).toBe(rel));

  test('file choices: the journal, files with size or absence, or no files', () => {
    expect(fileOptionLabel({ label: 'x', exists: true, size: 2048 })).toBe('x · 2.0 KB');
    expect(fileOptionLabel({ label: 'x', exists: false, size: 2048 })).toBe('x (없음)');
    expect(fileOptionLabel({ rel: 'r.log' })).toBe('r.log');
    expect(
      logFileChoices({ unit: 'u.service', files: [{ label: 'gone', rel: 'g', exists: false }] }),
    ).toEqual([
      { value: '', label: 'systemd 저널 (u.service)', disabled: false },
      { value: 'g', label: 'gone (없음)', disabled: true },
    ]);
    expect(logFileChoices({ unit: '', files: [] })).toEqual([
      { value: '', label: '로그 파일 없음', disabled: false },
    ]);
  });
});

test('sites from log.sources need an id and a name; from site.list only an id', () => {
  expect(
    sitesFromSources({
      sites: [{ id: 1, name: 'a' }, { id: 2 }, { id: 0, name: 'z' }, { id: '3', name: 'c' }],
    }),
  ).toEqual([
    { id: 1, name: 'a' },
    { id: 3, name: 'c' },
  ]);
  expect(sitesFromSiteList([{ site: { id: 4 } }, { site: { name: 'x' } }, {}])).toEqual([
    { id: 4, name: '' },
  ]);
  expect(sitesFromSiteList({ items: [] })).toEqual([]);
});

test('cron job labels, durations and line counts', () => {
  expect(cronJobLabel({ name: '백업', kind_label: '셸', enabled: true })).toBe('백업 · 셸');
  expect(cronJobLabel({ name: '정리', enabled: false })).toBe('정리 (중지)');
  expect(cronJobLabel({ name: 'n' })).toBe('n');
  expect([
    durationText(0),
    durationText(1500),
    durationText(undefined),
    durationText(null),
  ]).toEqual(['0 ms', '1500 ms', '-', '-']);
  expect([linesNumber('2000'), linesNumber('x'), linesNumber('')]).toEqual([2000, 500, 500]);
});

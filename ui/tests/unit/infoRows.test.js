// Row builders of the sites, databases, processes, schedule and settings pages.
import { describe, expect, test } from 'vitest';
import { domainText, siteRow, siteRows } from '../../src/pages/sites/siteRows.js';
import {
  chooseEngine,
  engineRows,
  objectEntries,
  objectRows,
} from '../../src/pages/database/databaseRows.js';
import {
  canSignal,
  commandText,
  emptyProcessText,
  filterProcesses,
  killBody,
  processLists,
  signalLabel,
} from '../../src/pages/processes/processRows.js';
import { cronJobs } from '../../src/pages/schedule/cronRows.js';
import { isSensitiveKey, settingsRows } from '../../src/pages/settings/settingsRows.js';

describe('sites', () => {
  test.each([
    [{ domain: 'a.example', port: 80 }, 'a.example'],
    [{ domain: 'a.example', port: '80' }, 'a.example'],
    [{ domain: 'a.example' }, 'a.example'],
    [{ domain: 'a.example', port: null }, 'a.example'],
    [{ domain: 'a.example', port: 8080 }, 'a.example:8080'],
    [{ port: 443 }, ':443'],
    [{}, ''],
  ])('domain %j -> %s', (entry, text) => expect(domainText(entry)).toBe(text));

  test('a row normalises missing members and drops empty domains', () => {
    expect(siteRow({ domains: [{}, { domain: 'x.example', port: 8443 }, null] })).toEqual({
      id: 0,
      name: '',
      path: '',
      php_version: '',
      status: 0,
      domains: 'x.example:8443',
    });
    expect(siteRow({ site: { id: '4', name: 'n', status: 'abc' } })).toMatchObject({
      id: 4,
      status: 0,
      domains: '',
    });
    expect(siteRows({ rows: [] })).toEqual([]);
  });
});

describe('databases', () => {
  const engines = engineRows([
    { id: 'redis', installed: false },
    { id: 'mysql', label: 'MySQL', installed: true, running: 1, version: 8 },
    { id: 'pg', installed: true },
  ]);

  test('engine rows take the label, else the id, and booleans', () => {
    expect(engines[0]).toEqual({
      id: 'redis',
      label: 'redis',
      installed: false,
      running: false,
      version: '',
      reason: '',
    });
    expect(engines[1]).toMatchObject({ label: 'MySQL', running: true, version: '8' });
    expect(engineRows(null)).toEqual([]);
  });

  test.each([
    ['pg', 'pg'],
    ['gone', 'mysql'],
    [null, 'mysql'],
  ])('with %s selected the choice is %s', (current, chosen) =>
    expect(chooseEngine(engines, current)).toBe(chosen),
  );

  test('no installed engine picks the first; none gives null', () => {
    expect(chooseEngine(engineRows([{ id: 'a' }, { id: 'b' }]), null)).toBe('a');
    expect(chooseEngine([], 'a')).toBeNull();
  });

  test('object rows: the name members in order, positions, compact JSON cut to 120, at most 200', () => {
    const rows = objectRows([
      { db: 'c', name: 'b', db_name: '', id: 3 },
      { database: 'd', id: 9 },
      { id: 5 },
      'text',
      [1, 2],
      { note: 'y'.repeat(200) },
    ]);
    expect(rows.map((r) => r.name)).toEqual(['b', 'd', '5', '#4', '#5', '#6']);
    expect(rows[3].detail).toBe('{}');
    expect(rows[5].detail).toHaveLength(121);
    expect(rows[5].detail.endsWith('…')).toBe(true);
    const many = objectEntries({ items: Array.from({ length: 250 }, (_, i) => ({ id: i })) });
    expect(many).toHaveLength(250);
    expect(objectRows(many)).toHaveLength(200);
  });
});

describe('processes', () => {
  const { processes } = processLists({
    processes: [
      { pid: 312, user: 'root', name: 'sshd', command: '/usr/sbin/sshd' },
      { pid: 1203, user: 'mysql', name: 'mysqld', command: 'mysqld --user=ROOTLESS' },
      { pid: 44, user: 'www', name: 'Nginx', command: null },
      'junk',
    ],
  });

  test.each([
    ['', [312, 1203, 44]],
    ['   ', [312, 1203, 44]],
    ['ROOT', [312, 1203]],
    ['12', [312, 1203]],
    [' nginx ', [44]],
    ['zzz', []],
  ])('search %j finds %j', (query, pids) =>
    expect(filterProcesses(processes, query).map((p) => p.pid)).toEqual(pids),
  );

  test('protected pids, labels, the confirmation body and empty texts', () => {
    expect([0, 1, 2, '7', null, undefined, 'x'].map(canSignal)).toEqual([
      false,
      false,
      true,
      true,
      false,
      false,
      false,
    ]);
    expect(signalLabel(9)).toBe('SIGKILL (강제 종료)');
    expect(signalLabel(2)).toBe('시그널 2');
    expect(killBody(processes[0], 15)).toBe(
      'sshd (PID 312) 에 SIGTERM (정상 종료 요청) 를 보냅니다.',
    );
    expect(killBody(processes[0], 9)).toBe(
      'sshd (PID 312) 에 SIGKILL (강제 종료) 를 보냅니다. SIGKILL 은 정리 절차 없이 즉시 중단시켜 데이터가 손실될 수 있습니다.',
    );
    expect(emptyProcessText('  ab ')).toBe("'ab' 검색 결과가 없습니다.");
    expect(emptyProcessText(' ')).toBe('프로세스가 없습니다.');
    expect(commandText('x'.repeat(80))).toBe('x'.repeat(80));
    expect(commandText('x'.repeat(81))).toBe(`${'x'.repeat(80)}…`);
    expect(processLists(null)).toEqual({ processes: [], listeners: [] });
  });
});

test.each([
  [{ items: [{ id: 1 }], tasks: [{ id: 2 }] }, [1]],
  [{ items: 'no', tasks: [{ id: 2 }] }, [2]],
  [[{ id: 3 }, 'junk'], [3]],
  [{ rows: [{ id: 4 }] }, []],
  [null, []],
])('cron jobs of %j', (reply, ids) => expect(cronJobs(reply).map((j) => j.id)).toEqual(ids));

describe('settings', () => {
  test.each([
    ['ssh_private_path', true],
    ['monkey', true],
    ['API_KEY', true],
    ['db_Password', true],
    ['credentials_file', true],
    ['apikey', true],
    ['site_root', false],
    ['panel_port', false],
  ])('%s sensitive: %s', (key, sensitive) => expect(isSensitiveKey(key)).toBe(sensitive));

  test('plain values as text, sorted by code unit, from "values" or the reply itself', () => {
    const rows = settingsRows({
      values: { b: 2, B: true, a: 'x', n: null, o: {}, l: [], 가: '한' },
    });
    expect(rows.map((r) => [r.key, r.value])).toEqual([
      ['B', 'true'],
      ['a', 'x'],
      ['b', '2'],
      ['가', '한'],
    ]);
    expect(settingsRows({ port: 1 })).toEqual([{ key: 'port', value: '1', sensitive: false }]);
    expect(settingsRows({ values: [1] })).toEqual([]);
    expect(settingsRows('text')).toEqual([]);
  });
});

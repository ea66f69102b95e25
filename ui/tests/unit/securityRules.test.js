import { describe, expect, test } from 'vitest';
import {
  blacklistOf,
  blockArgs,
  confirmations,
  fill,
  netsOf,
  pageCount,
  policyRows,
  portsOf,
  portToAdd,
  whitelistAddArgs,
  whitelistFromNew,
  whitelistFromOld,
} from '../../src/pages/security/rules.js';

test('ports: numbers, "tcp" when no protocol, empty notes, times only when numeric; ICMP unknown when absent', () => {
  expect(
    portsOf({
      ports: [
        { port: '22', note: null, created_at: '어제' },
        { port: 53, proto: 'udp', note: 'DNS', created_at: 1700000000 },
        'junk',
      ],
      icmp_allowed: false,
    }),
  ).toEqual({
    ports: [
      { port: 22, proto: 'tcp', note: '', created_at: null },
      { port: 53, proto: 'udp', note: 'DNS', created_at: 1700000000 },
    ],
    icmpAllowed: false,
  });
  expect(portsOf({})).toEqual({ ports: [], icmpAllowed: null });
  expect(portsOf(null)).toEqual({ ports: [], icmpAllowed: null });
});

test.each([
  ['8080', 8080],
  [' 443 ', 443],
  ['80.5', 80.5],
  ['70000', 70000],
  ['', null],
  ['   ', null],
  ['0', null],
  ['abc', null],
  ['22a', null],
])('the port field %j reads as %s', (field, port) => expect(portToAdd(field)).toBe(port));

describe('whitelist replies', () => {
  const mixed = [
    '192.0.2.1',
    { ip: '192.0.2.2', note: '메모', created_at: 1700000000, expires_at: '1800000000' },
    { note: 5 },
    null,
  ];

  test('the newer operation: texts and objects, times only when numeric; no list gives null', () => {
    expect(whitelistFromNew(mixed)).toEqual([
      { ip: '192.0.2.1', note: '', created_at: null, expires_at: null },
      { ip: '192.0.2.2', note: '메모', created_at: 1700000000, expires_at: null },
      { ip: '', note: '5', created_at: null, expires_at: null },
    ]);
    expect(whitelistFromNew({ rows: [] })).toBeNull();
    expect(whitelistFromNew(null)).toBeNull();
  });

  test('the older operation takes times as they come; anything but a list is empty', () => {
    expect(whitelistFromOld(mixed)[1]).toEqual({
      ip: '192.0.2.2',
      note: '메모',
      created_at: 1700000000,
      expires_at: '1800000000',
    });
    expect(whitelistFromOld({ rows: ['x'] })).toEqual([]);
  });
});

test('blacklist pages: total from the reply, else the rows counted; at least one page of 50', () => {
  expect(blacklistOf({ rows: [{ ip: 'a' }], total: 120 })).toEqual({
    rows: [{ ip: 'a' }],
    total: 120,
  });
  expect(blacklistOf({ rows: [{ ip: 'a' }, { ip: 'b' }] }).total).toBe(2);
  expect(blacklistOf('x')).toEqual({ rows: [], total: 0 });
  expect([0, 1, 50, 51, 120].map(pageCount)).toEqual([1, 1, 1, 2, 3]);
  expect(netsOf({ rows: [{ cidr: 'x' }, 3] })).toEqual([{ cidr: 'x' }]);
  expect(netsOf([])).toEqual([]);
});

test('block arguments: trimmed address, the default note, "expires" only for a limited duration', () => {
  const now = 1_772_413_200_750;
  expect(blockArgs(' 203.0.113.5 ', '', 60, now)).toEqual({
    ip: '203.0.113.5',
    note: '데스크탑',
    expires: 1_772_413_200 + 3600,
  });
  expect(blockArgs('203.0.113.5', '스캐너', 0, now)).toEqual({ ip: '203.0.113.5', note: '스캐너' });
  expect(blockArgs('203.0.113.5', ' ', 43200, now).expires).toBe(1_772_413_200 + 43200 * 60);
  expect(whitelistAddArgs('데스크탑', '')).toEqual({ note: '데스크탑' });
  expect(whitelistAddArgs('', '198.51.100.1')).toEqual({ note: '', ip: '198.51.100.1' });
});

test.each([
  [confirmations.icmp(true), 'ICMP 허용', 'ICMP(ping)을 허용합니다.'],
  [confirmations.icmp(false), 'ICMP 차단', 'ICMP(ping)을 차단합니다.'],
  [confirmations.portAdd(8080, 'udp'), '포트 추가', '8080/udp 를 허용 목록에 추가합니다.'],
  [confirmations.portRemove(22, 'tcp'), '포트 삭제', '22/tcp 를 삭제합니다.'],
  [confirmations.block(' 1.2.3.4'), '수동 차단', ' 1.2.3.4 를 블랙리스트에 추가합니다.'],
  [confirmations.release('1.2.3.4'), '차단 해제', '1.2.3.4 차단을 해제합니다.'],
  [
    confirmations.whitelistAdd('1.2.3.4', '본사'),
    '화이트리스트 추가',
    '1.2.3.4 를 "본사" 화이트리스트에 추가합니다.',
  ],
  [
    confirmations.whitelistAdd('', '본사'),
    '화이트리스트 추가',
    '서버가 본 내 IP를 "본사" 화이트리스트에 추가합니다.',
  ],
  [confirmations.whitelistRemove('1.2.3.4'), '화이트리스트 삭제', '1.2.3.4 를 삭제합니다.'],
])('confirmation %#: %s', (c, title, body) => expect(c).toEqual({ title, body }));

test('the auto-ban policy rows, each part only when the overview has it', () => {
  expect(
    policyRows({
      thresholds: { login_window_secs: 300, login_fail_max: 5, notfound_window_secs: 60 },
      autoban: { ttl_days: 0, escalate_at: 3 },
    }),
  ).toEqual([
    ['로그인 실패', '300초 내 5회'],
    ['무단 404', '60초 내 -회'],
    ['자동차단 기간', '처음부터 영구'],
  ]);
  expect(
    policyRows({
      scan: { window_secs: 30, distinct_ports: 8, hit_max: 3 },
      autoban: { ttl_days: 7, escalate_at: 3 },
    }),
  ).toEqual([
    ['포트스캔', '30초 내 포트 8개 · 히트 3'],
    ['자동차단 기간', '첫 차단 7일 임시 → 3회째부터 영구'],
  ]);
  expect(policyRows({ autoban: {} })).toEqual([['자동차단 기간', '처음부터 영구']]);
  expect(policyRows({ enforce_firewall: true })).toEqual([]);
  expect(policyRows(null)).toEqual([]);
  expect(fill('{}/{}', 1)).toBe('1/-');
});

import { expect, test } from 'vitest';
import {
  addTag,
  formFields,
  portNumber,
  removeTag,
  serverRecord,
} from '../../src/pages/serverRecord.js';
import { bulkSummary } from '../../src/app/bulk.js';

const edited = {
  id: 'p-7',
  label: '본사-1',
  host: 'hq.example.com',
  port: 8443,
  useTls: false,
  trustMode: 'Pinned',
  certSha256: 'ab'.repeat(32),
  tags: ['운영'],
  createdAt: '2026-01-01T00:00:00Z',
  updatedAt: '2026-01-01T00:00:00Z',
  lastSeenAt: null,
  lastStatus: null,
};

test('a new server is sent without id, with defaults, a trimmed token and a null pin', () => {
  const fields = {
    ...formFields(null),
    label: ' 새 서버 ',
    host: ' new.example.com ',
    token: '  tok-1  ',
  };
  expect(serverRecord(fields, null)).toStrictEqual({
    label: ' 새 서버 ',
    host: ' new.example.com ',
    port: 9443,
    useTls: true,
    trustMode: 'Strict',
    certSha256: null,
    tags: [],
    token: 'tok-1',
  });
});

test('an edited server is sent with its id, a null token when none is typed and the pin trimmed', () => {
  const fields = {
    ...formFields(edited),
    certSha256: `  ${'AB'.repeat(32)} `,
    token: '   ',
    trustMode: 'Strict',
  };
  expect(serverRecord(fields, edited)).toStrictEqual({
    id: 'p-7',
    label: '본사-1',
    host: 'hq.example.com',
    port: 8443,
    useTls: false,
    trustMode: 'Strict',
    certSha256: 'AB'.repeat(32),
    tags: ['운영'],
    token: null,
  });
  expect(formFields(edited).token).toBe('');
});

test('the port field is stored as a number, an empty one as 0', () => {
  expect([portNumber(''), portNumber('443'), portNumber(' 70000 '), portNumber('x')]).toEqual([
    0, 443, 70000, 0,
  ]);
});

test('tags are trimmed, kept once, blanks ignored; removal drops every equal chip', () => {
  let tags = [];
  for (const typed of [' 운영 ', '서울', '운영', '   ', '서울 ']) tags = addTag(tags, typed);
  expect(tags).toEqual(['운영', '서울']);
  expect(removeTag(['a', 'b', 'a'], 'a')).toEqual(['b']);
});

test('the bulk toast counts successes and lists each failure', () => {
  const ok = (label) => ({ profileId: label, label, ok: true, result: {} });
  const bad = (label, error) => ({ profileId: label, label, ok: false, error });
  expect(bulkSummary({ results: [ok('A'), ok('B')] })).toEqual({
    message: '2대 화이트리스트 추가 완료',
    kind: 'ok',
  });
  expect(
    bulkSummary({
      results: [bad('A', '연결 실패: x'), ok('B'), bad('C', '프로필을 찾을 수 없습니다')],
    }),
  ).toEqual({
    message: '성공 1 · 실패 2: A: 연결 실패: x / C: 프로필을 찾을 수 없습니다',
    kind: 'bad',
  });
});

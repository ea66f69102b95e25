import { describe, expect, test } from 'vitest';
import {
  errorText,
  formatBytes,
  formatExpiry,
  formatTime,
  formatUptime,
  rowsOf,
  toneOf,
} from '../../src/shared/format.js';

describe('formatBytes', () => {
  test.each([
    [512, '512.0 B'],
    [1536, '1.5 KB'],
    [0, '0.0 B'],
    ['2048', '2.0 KB'],
    ['없음', '0.0 B'],
    [undefined, '0.0 B'],
    [5 * 1024 ** 3, '5.0 GB'],
    [3 * 1024 ** 5, '3072.0 TB'],
  ])('%s -> %s', (value, text) => expect(formatBytes(value)).toBe(text));
});

test.each([
  [0, '0분'],
  [undefined, '0분'],
  [-50, '0분'],
  [59, '0분'],
  [3599, '59분'],
  [3600, '1시간 0분'],
  [90061, '1일 1시간 1분'],
])('formatUptime %s -> %s', (value, text) => expect(formatUptime(value)).toBe(text));

test('formatTime gives "-" for nothing, non-numbers and times not after 1970', () => {
  for (const value of [undefined, null, 0, -5, '1700000000', NaN, Infinity]) {
    expect(formatTime(value)).toBe('-');
  }
  expect(formatTime(1700000000)).toBe(new Date(1700000000 * 1000).toLocaleString());
});

test.each([
  [undefined, '영구'],
  [null, '영구'],
  [999, '해제 대기'],
  [1000, '해제 대기'],
  [1000 + 59, '0분 남음'],
  [1000 + 3599, '59분 남음'],
  [1000 + 3600 + 120, '1시간 2분 남음'],
  [1000 + 24 * 3600, '1일 0시간 남음'],
  [1000 + 50 * 3600 + 1800, '2일 2시간 남음'],
])('formatExpiry %s at 1000 -> %s', (value, text) => expect(formatExpiry(value, 1000)).toBe(text));

test.each([
  [74.9, ''],
  [75, 'warning'],
  [89.99, 'warning'],
  [90, 'danger'],
  [100, 'danger'],
  [undefined, ''],
])('toneOf %s -> "%s"', (value, tone) => expect(toneOf(value)).toBe(tone));

test('errorText takes strings, message members and anything else as text', () => {
  expect(errorText('프로필을 찾을 수 없습니다')).toBe('프로필을 찾을 수 없습니다');
  expect(errorText(new Error('브리지 없음'))).toBe('브리지 없음');
  expect(errorText({ message: 42 })).toBe('42');
  expect(errorText(null)).toBe('null');
  expect(errorText(7)).toBe('7');
});

test('rowsOf finds the first list among the known members', () => {
  const list = [{ id: 1 }];
  expect(rowsOf(list)).toBe(list);
  expect(rowsOf(null)).toEqual([]);
  expect(rowsOf('rows')).toEqual([]);
  expect(rowsOf({ rows: 'no', items: list })).toBe(list);
  expect(rowsOf({ list, databases: [] })).toEqual([]);
  expect(rowsOf({ other: list })).toEqual([]);
});

import { expect, test } from 'vitest';
import { statusMapOf, withStatus } from '../../src/app/statuses.js';

const s = (profileId, state) => ({ profileId, state });

test('a full list replaces the map, so a profile it no longer reports disappears', () => {
  let map = statusMapOf([s('a', 'Connected'), s('b', 'Error')]);
  map = withStatus(map, 'c', s('c', 'Reconnecting'));
  map = statusMapOf([s('b', 'Connected')]);
  expect(map).toEqual({ b: s('b', 'Connected') });
  expect(statusMapOf(null)).toEqual({});
});

test('one status replaces only its own entry and the last one wins', () => {
  const before = statusMapOf([s('a', 'Connected'), s('b', 'Error')]);
  let map = withStatus(before, 'a', s('a', 'Reconnecting'));
  map = withStatus(map, 'a', s('a', 'Error'));
  expect(map).toEqual({ a: s('a', 'Error'), b: s('b', 'Error') });
  expect(before.a.state).toBe('Connected');
  // An event for a profile outside the list is kept (and shown nowhere).
  expect(withStatus(map, 'zz', s('zz', 'Connected')).zz.state).toBe('Connected');
  expect(withStatus(map, undefined, null)).toBe(map);
});

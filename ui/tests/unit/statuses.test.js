import { expect, test, vi } from 'vitest';
import { statusBatcher, statusMapOf, withStatus, withStatuses } from '../../src/app/statuses.js';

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

test('a list of statuses is applied in order to a new map; nothing in it leaves the map as it is', () => {
  const before = { a: s('a', 'Connected') };
  const after = withStatuses(before, [
    s('a', 'Reconnecting'),
    null,
    s('b', 'Error'),
    s('a', 'Error'),
  ]);
  expect(after).toEqual({ a: s('a', 'Error'), b: s('b', 'Error') });
  expect(before).toEqual({ a: s('a', 'Connected') });
  expect(withStatuses(before, [null, { state: 'Error' }, s(7, 'Error')])).toBe(before);
});

test('a burst of events is applied once, in arrival order; a flush keeps later writes last', () => {
  vi.useFakeTimers();
  try {
    let map = { a: s('a', 'Connected') };
    const updates = [];
    const setter = (fn) => {
      updates.push(fn);
      map = fn(map);
    };
    const batch = statusBatcher(setter, 100);
    batch.add(s('a', 'Reconnecting'));
    batch.add(s('b', 'Error'));
    batch.add(s('a', 'Error'));
    vi.advanceTimersByTime(99);
    expect(updates).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(updates).toHaveLength(1);
    expect(map).toEqual({ a: s('a', 'Error'), b: s('b', 'Error') });

    // A full list that arrives after an event replaces it: the event goes in first.
    batch.add(s('c', 'Connected'));
    batch.flush();
    map = statusMapOf([s('b', 'Connected')]);
    vi.advanceTimersByTime(1000);
    expect(updates).toHaveLength(2);
    expect(map).toEqual({ b: s('b', 'Connected') });

    // Cancelled: nothing pending is applied.
    batch.add(s('d', 'Connected'));
    batch.cancel();
    vi.advanceTimersByTime(1000);
    expect(updates).toHaveLength(2);
  } finally {
    vi.useRealTimers();
  }
});

import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { startRefreshChain } from '../../src/pages/dashboard/refreshChain.js';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// A chain whose full fetch and ticks answer when the test says.
function harness() {
  const log = [];
  const pending = [];
  const wait = (name) =>
    new Promise((resolve, reject) => {
      log.push(name);
      pending.push({ resolve, reject });
    });
  const dropped = [];
  const chain = startRefreshChain({
    fullFetch: () => wait('full'),
    tick: async (isStopped) => {
      await wait('tick');
      if (isStopped()) dropped.push(log.length);
    },
    delayMs: 3000,
  });
  const answer = async (fail = false) => {
    const p = pending.shift();
    if (fail) p.reject(new Error('x'));
    else p.resolve();
    await vi.advanceTimersByTimeAsync(0);
  };
  return { log, chain, answer, dropped };
}

test('a full fetch, then each tick 3000 ms after the previous answer; a slow answer stretches the wait', async () => {
  const h = harness();
  expect(h.log).toEqual(['full']);
  await vi.advanceTimersByTimeAsync(10000);
  expect(h.log).toEqual(['full']);
  await h.answer();
  await vi.advanceTimersByTimeAsync(2999);
  expect(h.log).toEqual(['full']);
  await vi.advanceTimersByTimeAsync(1);
  expect(h.log).toEqual(['full', 'tick']);
  // Nothing overlaps a tick that is still out, however long it takes.
  await vi.advanceTimersByTimeAsync(60000);
  expect(h.log).toEqual(['full', 'tick']);
  // A failed tick is ignored and the chain goes on.
  await h.answer(true);
  await vi.advanceTimersByTimeAsync(3000);
  expect(h.log).toEqual(['full', 'tick', 'tick']);
  h.chain.stop();
});

test('stopping cancels the pending timer, drops a late answer and sets no further timer', async () => {
  const h = harness();
  await h.answer();
  await vi.advanceTimersByTimeAsync(3000);
  h.chain.stop();
  expect(h.chain.isStopped()).toBe(true);
  await h.answer();
  expect(h.dropped).toEqual([2]);
  await vi.advanceTimersByTimeAsync(30000);
  expect(h.log).toEqual(['full', 'tick']);
  expect(vi.getTimerCount()).toBe(0);
});

test('stopped during the full fetch: the fetch ends, but no tick follows', async () => {
  const h = harness();
  h.chain.stop();
  await h.answer(true);
  await vi.advanceTimersByTimeAsync(30000);
  expect(h.log).toEqual(['full']);
  expect(vi.getTimerCount()).toBe(0);
});

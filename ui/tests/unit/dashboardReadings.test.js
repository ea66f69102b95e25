import { describe, expect, test } from 'vitest';
import {
  applyReading,
  cardValues,
  EMPTY_LIVE,
  freshnessText,
  fullDisks,
  hostText,
  MAX_SAMPLES,
  metricsOf,
  windowed,
} from '../../src/pages/dashboard/readings.js';

const nets = (pairs) => Object.entries(pairs).map(([iface, [rx, tx]]) => ({ iface, rx, tx }));
const reading = (pairs, extra = {}) => ({
  cpu_usage: 10,
  mem_used_pct: 20,
  nets: nets(pairs),
  ...extra,
});

// Applies readings given as [time in ms, metrics] one after another.
const run = (...steps) => steps.reduce((live, [t, m]) => applyReading(live, m, t), EMPTY_LIVE);

describe('applyReading', () => {
  test('the first reading only sets the baseline; the next gives rates and one sample', () => {
    const first = run([1000, reading({ lo: [0, 0], eth0: [1000, 2000] })]);
    expect(first.samples).toEqual([]);
    expect({ ...first.rates }).toEqual({});
    expect(first.lastReadingAt).toBe(1000);
    const second = applyReading(
      first,
      reading({ lo: [300, 300], eth0: [4000, 8000] }, { cpu_usage: 55 }),
      4000,
    );
    expect({ ...second.rates }).toEqual({ lo: { rx: 100, tx: 100 }, eth0: { rx: 1000, tx: 2000 } });
    // Loopback is measured but left out of the sums.
    expect(second.samples).toEqual([{ t: 4000, cpu: 55, mem: 20, rx: 1000, tx: 2000 }]);
    expect(Object.keys(second.samples[0])).toEqual(['t', 'cpu', 'mem', 'rx', 'tx']);
  });

  test('readings 0.2 s apart or closer move the baseline and measure nothing', () => {
    const live = run(
      [0, reading({ eth0: [0, 0] })],
      [3000, reading({ eth0: [3000, 3000] })],
      [3100, reading({ eth0: [3100, 3100] })],
    );
    expect({ ...live.rates }).toEqual({});
    expect(live.samples).toHaveLength(1);
    expect(live.previous).toEqual({
      t: 3100,
      byIface: expect.objectContaining({ eth0: { rx: 3100, tx: 3100 } }),
    });
    const at = applyReading(live, reading({ eth0: [3300, 3100] }), 3300);
    expect({ ...at.rates }).toEqual({});
    const after = applyReading(live, reading({ eth0: [3301, 3100] }), 3301);
    expect(after.rates.eth0.rx).toBeCloseTo(201 / 0.201, 6);
  });

  test('a counter that went back and an interface new in this reading get no rate', () => {
    const live = run(
      [0, reading({ eth0: [5000, 5000], eth1: [10, 10] })],
      [2000, reading({ eth0: [100, 9000], eth1: [30, 50], wg0: [7, 7] })],
    );
    expect({ ...live.rates }).toEqual({ eth1: { rx: 10, tx: 20 } });
    // The next reading measures from the values after the reset.
    const next = applyReading(
      live,
      reading({ eth0: [300, 9200], eth1: [30, 50], wg0: [9, 9] }),
      4000,
    );
    expect(next.rates.eth0).toEqual({ rx: 100, tx: 100 });
    expect(next.rates.wg0).toEqual({ rx: 1, tx: 1 });
  });

  test('only loopback measured still adds a sample of 0; no nets never adds one', () => {
    const lo = run([0, reading({ lo: [0, 0] })], [3000, reading({ lo: [30, 30] })]);
    expect(lo.samples).toEqual([{ t: 3000, cpu: 10, mem: 20, rx: 0, tx: 0 }]);
    const none = run(
      [0, { cpu_usage: 5 }],
      [3000, { cpu_usage: 6 }],
      [6000, { cpu_usage: 7, nets: 'x' }],
    );
    expect(none.samples).toEqual([]);
    expect(none.metrics.cpu_usage).toBe(7);
  });

  test('missing cpu and memory count as 0; an interface named like an object key is just a name', () => {
    const live = run(
      [0, { nets: nets({ __proto__x: [0, 0], constructor: [0, 0] }) }],
      [1000, { nets: nets({ __proto__x: [5, 5], constructor: [10, 10] }) }],
    );
    expect(live.samples[0]).toEqual({ t: 1000, cpu: 0, mem: 0, rx: 15, tx: 15 });
  });

  test(`the list holds at most ${MAX_SAMPLES} samples, dropping the oldest`, () => {
    let live = applyReading(EMPTY_LIVE, reading({ eth0: [0, 0] }), 0);
    for (let i = 1; i <= MAX_SAMPLES + 1; i++)
      live = applyReading(live, reading({ eth0: [i, i] }), i * 3000);
    expect(live.samples).toHaveLength(MAX_SAMPLES);
    expect(live.samples[0].t).toBe(2 * 3000);
    expect(live.samples.at(-1).t).toBe((MAX_SAMPLES + 1) * 3000);
  });
});

test('windowed gives the newest samples, all of them when fewer are held', () => {
  const held = Array.from({ length: 150 }, (_, i) => ({ t: i }));
  expect(windowed(held, 200)).toHaveLength(150);
  expect(windowed(held, 60).map((s) => s.t)).toEqual(Array.from({ length: 60 }, (_, i) => 90 + i));
});

test.each([
  [null, true, '불러오는 중…'],
  [null, false, '—'],
  [10000 - 1499, false, '방금 갱신'],
  [10000 - 1500, false, '2초 전 갱신'],
  [10000 - 7400, true, '7초 전 갱신'],
])('freshness of a reading at %s (loading %s) at 10000 ms: %s', (at, loading, text) => {
  expect(freshnessText(at, loading, 10000)).toBe(text);
});

test('card values: swap, load per core and the core count', () => {
  expect(cardValues({ swap_total: 0, swap_used: 5, cpu_count: 4, load_one: 4 })).toMatchObject({
    hasSwap: false,
    swapPct: 0,
    cores: '4',
    perCore: 1,
    waiting: true,
    loads: '4.00 / 0.00 / 0.00',
  });
  expect(cardValues({ swap_total: 2048, swap_used: 512, load_one: 3.999 })).toMatchObject({
    hasSwap: true,
    swapPct: 25,
    cores: '-',
    perCore: 0,
    waiting: false,
  });
  expect(cardValues({ cpu_count: 8, load_one: 7.99 })).toMatchObject({
    hasSwap: false,
    waiting: false,
  });
  expect(cardValues({ cpu_usage: '12.5', mem_used_pct: 'x' })).toMatchObject({ cpu: 12.5, mem: 0 });
});

test('the host text of the status bar', () => {
  expect(hostText(null)).toBe('-');
  expect(hostText({})).toBe('- · Linux');
  expect(
    hostText({ hostname: 'web-01', linux_version: 'Ubuntu 24.04', python_version: '3.12' }),
  ).toBe('web-01 · Ubuntu 24.04 · Python 3.12');
});

test('metrics of a reply: only an object under "metrics"', () => {
  expect(metricsOf({ metrics: { cpu_usage: 1 } })).toEqual({ cpu_usage: 1 });
  for (const reply of [null, 'x', [], {}, { metrics: null }, { metrics: [1] }, { metrics: 'x' }]) {
    expect(metricsOf(reply)).toBeNull();
  }
});

test('mounts at 90 % or more are counted; a disk without a numeric percent is not', () => {
  expect(
    fullDisks([{ used_pct: 90 }, { used_pct: 89.99 }, { used_pct: '95' }, { used_pct: 'n/a' }, {}]),
  ).toBe(2);
});

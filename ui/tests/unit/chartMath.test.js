import { expect, test } from 'vitest';
import {
  areaScale,
  DONUT_C,
  donutSlices,
  hoverIndex,
  seriesPaths,
  sparkPoints,
  timeLabelIndices,
} from '../../src/pages/dashboard/charts/chartMath.js';

test('a sparkline needs two values; it spans 0..200 and 29..3 with one decimal', () => {
  expect(sparkPoints([5])).toBeNull();
  expect(sparkPoints([])).toBeNull();
  expect(sparkPoints([0, 50], 100)).toEqual([
    { x: 0, y: 29 },
    { x: 200, y: 16 },
  ]);
  // Without a top the largest value is the top; values are held inside 0..top.
  expect(sparkPoints([1, 3, 2])).toEqual([
    { x: 0, y: 20.3 },
    { x: 100, y: 3 },
    { x: 200, y: 11.7 },
  ]);
  expect(sparkPoints([-5, 150], 100)).toEqual([
    { x: 0, y: 29 },
    { x: 200, y: 3 },
  ]);
  expect(sparkPoints([0, 0])).toEqual([
    { x: 0, y: 29 },
    { x: 200, y: 29 },
  ]);
});

test('area chart scale: a fixed top, 1.15 x the largest value, and 0.0001 when all are 0', () => {
  const fixed = areaScale([{ values: [50, 95] }], 2, 220, 100);
  expect([
    fixed.top,
    fixed.bottom,
    fixed.x(0),
    fixed.x(1),
    fixed.y(100),
    fixed.y(0),
    fixed.y(150),
  ]).toEqual([100, 180, 52, 590, 20, 180, 20]);
  expect(areaScale([{ values: [10, 40] }, { values: [200] }], 3, 220).top).toBeCloseTo(230, 9);
  const flat = areaScale([{ values: [0, 0, 0] }], 3, 220);
  expect(flat.top).toBe(0.0001);
  expect(seriesPaths([0, 0, 0], flat).line).toBe('M52.0,180.00 L321.0,180.00 L590.0,180.00');
  expect(seriesPaths([0, 0, 0], flat).area).toBe(
    'M52.0,180.00 L321.0,180.00 L590.0,180.00 L590,180 L52,180 Z',
  );
});

test.each([
  [2, [0, 1]],
  [6, [0, 1, 2, 3, 4, 5]],
  [7, [0, 2, 4, 6]],
  [60, [0, 10, 20, 30, 40, 50]],
  [600, [0, 100, 200, 300, 400, 500]],
])('time labels of %i samples at %j', (n, at) => expect(timeLabelIndices(n)).toEqual(at));

test('the hovered sample: nearest index over the plot, none beside it or in an empty box', () => {
  // Box as wide as the view box: the plot runs from 52 to 590.
  expect(hoverIndex(52, 600, 3)).toBe(0);
  expect(hoverIndex(590, 600, 3)).toBe(2);
  expect(hoverIndex(321, 600, 3)).toBe(1);
  expect(hoverIndex(300, 1200, 3)).toBe(0);
  // Beside the plot, but nearer the end sample than half a step: still it.
  expect(hoverIndex(0, 600, 3)).toBe(0);
  expect(hoverIndex(0, 600, 20)).toBeNull();
  expect(hoverIndex(600, 600, 20)).toBe(19);
  expect(hoverIndex(700, 600, 20)).toBeNull();
  expect(hoverIndex(10, 0, 3)).toBeNull();
});

test('donut slices: shares of the total in disk order, at least 3 long, 2 apart, never rescaled', () => {
  const TB = 1024 ** 4;
  const tiny = donutSlices([{ total: TB, used: 1 }]);
  expect(tiny.slices).toEqual([{ len: 3, offset: 0 }]);
  const two = donutSlices([
    { total: 100, used: 50 },
    { total: 100, used: 0 },
    { total: 0, used: 25 },
  ]);
  expect(two.pct).toBeCloseTo(37.5, 9);
  expect(two.slices.map((s) => [Number(s.len.toFixed(2)), Number(s.offset.toFixed(2))])).toEqual([
    [Number((DONUT_C / 4).toFixed(2)), 0],
    [0, Number((-(DONUT_C / 4) - 2).toFixed(2))],
    [Number((DONUT_C / 8).toFixed(2)), Number((-(DONUT_C / 4) - 4).toFixed(2))],
  ]);
  expect(donutSlices([{ total: 0, used: 5 }])).toEqual({
    total: 0,
    used: 5,
    pct: 0,
    slices: [{ len: 0, offset: 0 }],
  });
  const many = donutSlices(Array.from({ length: 200 }, () => ({ total: 1000, used: 1 })));
  const end = many.slices.at(-1);
  expect(-end.offset + end.len).toBeGreaterThan(DONUT_C);
});

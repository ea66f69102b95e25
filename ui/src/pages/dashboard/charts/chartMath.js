// Geometry of the dashboard's drawings, in the units of their view boxes.

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const finite = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

// A percentage as the width of a bar: within 0..100, 0 for what is no number.
export const clampPct = (p) => Math.min(100, Math.max(0, Number(p) || 0));

export const SPARK_W = 200;
export const SPARK_H = 32;

// Points of a sparkline (view box 200 x 32), or null for fewer than 2 values.
export function sparkPoints(values, max) {
  const n = values.length;
  if (n < 2) return null;
  const top = Math.max(0.0001, max ?? Math.max(...values.map(finite)));
  return values.map((v, i) => ({
    x: Number(((i / (n - 1)) * SPARK_W).toFixed(1)),
    y: Number((29 - (clamp(finite(v), 0, top) / top) * 26).toFixed(1)),
  }));
}

export const AREA_W = 600;
export const PLOT_LEFT = 52;
export const PLOT_RIGHT = 590;
export const PLOT_TOP = 20;
const PLOT_W = PLOT_RIGHT - PLOT_LEFT;

export const GRID_FRACTIONS = Object.freeze([1, 0.75, 0.5, 0.25, 0]);

// The scale of an area chart of `n` points over `series` at `height`.
export function areaScale(series, n, height, yMax) {
  const bottom = height - 40;
  let largest = 0;
  for (const s of series) for (const v of s.values) largest = Math.max(largest, finite(v));
  const top = Math.max(0.0001, yMax ?? 1.15 * largest);
  const x = (i) => PLOT_LEFT + (n > 1 ? i / (n - 1) : 0) * PLOT_W;
  const y = (v) => bottom - (clamp(finite(v), 0, top) / top) * (bottom - PLOT_TOP);
  return { top, bottom, x, y };
}

// The indices that carry a time label: at most six, evenly spaced.
export function timeLabelIndices(n) {
  const step = Math.max(1, Math.ceil(n / 6));
  const out = [];
  for (let i = 0; i < n; i += step) out.push(i);
  return out;
}

// The line through a series' values, and the area under it.
export function seriesPaths(values, scale) {
  const pts = values.map((v, i) => `${scale.x(i).toFixed(1)},${scale.y(v).toFixed(2)}`);
  const line = `M${pts.join(' L')}`;
  const area = `${line} L${PLOT_RIGHT},${scale.bottom} L${PLOT_LEFT},${scale.bottom} Z`;
  return { line, area };
}

// The sample under a pointer at `offsetX` of a box `width` wide, or null.
export function hoverIndex(offsetX, width, n) {
  if (!(width > 0) || n < 1) return null;
  const f = ((offsetX / width) * AREA_W - PLOT_LEFT) / PLOT_W;
  const index = Math.round(f * (n - 1)) + 0; // never -0
  return index < 0 || index > n - 1 ? null : index;
}

export const DONUT_R = 60;
export const DONUT_C = 2 * Math.PI * DONUT_R;
const MIN_SLICE = 3;
const SLICE_GAP = 2;

// The donut's slices in disk order: dash length and offset on the circle.
// Nothing rescales them, so many small disks may run past the full circle.
export function donutSlices(disks) {
  const total = disks.reduce((sum, d) => sum + finite(d.total), 0);
  const used = disks.reduce((sum, d) => sum + finite(d.used), 0);
  let offset = 0;
  const slices = disks.map((d) => {
    let len = total > 0 ? (Math.max(0, finite(d.used)) / total) * DONUT_C : 0;
    if (len > 0 && len < MIN_SLICE) len = MIN_SLICE;
    const slice = { len, offset };
    offset -= len + SLICE_GAP;
    return slice;
  });
  return { total, used, pct: total > 0 ? (used / total) * 100 : 0, slices };
}

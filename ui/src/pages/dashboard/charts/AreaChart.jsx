// A time series of one or more values with filled areas, value and time
// axes, and the values of the sample under the pointer. It keeps one state:
// the hovered sample.
import { useId, useState } from 'preact/hooks';
import {
  AREA_W,
  GRID_FRACTIONS,
  PLOT_LEFT,
  PLOT_RIGHT,
  PLOT_TOP,
  areaScale,
  hoverIndex,
  seriesPaths,
  timeLabelIndices,
} from './chartMath.js';
import { Dot, gradientId, pctOfWidth } from './overlay.jsx';

function timeOf(t, options) {
  return new Date(t).toLocaleTimeString(undefined, options);
}

// Where the value labels end on the left of the plot. Each label tells the
// style sheet where it stands (`--at`, a fraction of the drawing's width) and
// a time label also its place in the row (`--nth` of `--count`), so that the
// style sheet can keep every label inside the drawing and apart.
const Y_LABEL_RIGHT = 44;

// Axis times: two-digit hours, minutes and seconds in the default locale
// (its own 12- or 24-hour clock, as the tooltip's time).
const AXIS_TIME = { hour: '2-digit', minute: '2-digit', second: '2-digit' };

export function AreaChart({
  series,
  times,
  yMax,
  formatY,
  height = 220,
  emptyText = '표본을 모으는 중입니다…',
  ariaLabel,
}) {
  const id = useId();
  const [hover, setHover] = useState(null);
  const n = times?.length ?? 0;
  if (n < 2) {
    return (
      <div class="dash-svg-wrap dash-svg-empty" style={{ height: `${height}px` }}>
        <span class="text-muted">{emptyText}</span>
      </div>
    );
  }
  const scale = areaScale(series, n, height, yMax);
  const timeLabels = timeLabelIndices(n);
  const index = hover !== null && hover < n ? hover : null;

  const onMove = (e) => {
    const box = e.currentTarget.getBoundingClientRect();
    if (box.width === 0) return;
    setHover(hoverIndex(e.clientX - box.left, box.width, n));
  };

  let tooltip = null;
  if (index !== null) {
    const pct = (scale.x(index) / AREA_W) * 100;
    const place =
      pct > 60
        ? { right: `${100 - pct}%`, marginRight: '10px' }
        : { left: `${pct}%`, marginLeft: '10px' };
    tooltip = (
      <div class="dash-tooltip dash-tooltip-on" style={{ top: '8px', ...place }}>
        <div class="dash-tooltip-time">{timeOf(times[index])}</div>
        {series.map((s) => (
          <div class="dash-tooltip-row" key={s.label}>
            <span class="dash-legend-dot" style={{ background: s.color }} />
            <span>{s.label}</span> <b>{(s.format ?? formatY)(s.values[index] ?? 0)}</b>
          </div>
        ))}
      </div>
    );
  }

  return (
    <div
      class="dash-svg-wrap"
      style={{ height: `${height}px` }}
      onPointerMove={onMove}
      onPointerLeave={() => setHover(null)}
    >
      <svg
        viewBox={`0 0 ${AREA_W} ${height}`}
        preserveAspectRatio="none"
        height={height}
        role="img"
        aria-label={ariaLabel}
      >
        <defs>
          {series.map((s, k) => (
            <linearGradient
              key={s.label}
              id={gradientId(id, k)}
              gradientUnits="userSpaceOnUse"
              x1="0"
              y1="0"
              x2="0"
              y2={height}
            >
              <stop offset="0" stop-color={s.color} stop-opacity="0.25" />
              <stop offset="1" stop-color={s.color} stop-opacity="0" />
            </linearGradient>
          ))}
        </defs>
        {GRID_FRACTIONS.map((f) => {
          const y = scale.y(scale.top * f);
          return (
            <line
              key={f}
              class="dash-grid-line"
              x1={PLOT_LEFT}
              x2={PLOT_RIGHT}
              y1={y}
              y2={y}
              vector-effect="non-scaling-stroke"
            />
          );
        })}
        {series.map((s, k) => {
          const paths = seriesPaths(s.values, scale);
          return (
            <g key={s.label}>
              <path d={paths.area} fill={`url(#${gradientId(id, k)})`} stroke="none" />
              <path
                d={paths.line}
                fill="none"
                stroke={s.color}
                stroke-width="2"
                stroke-linecap="round"
                stroke-linejoin="round"
                vector-effect="non-scaling-stroke"
              />
            </g>
          );
        })}
        {index !== null ? (
          <line
            x1={scale.x(index)}
            x2={scale.x(index)}
            y1={PLOT_TOP}
            y2={scale.bottom}
            stroke="rgba(165,176,214,.45)"
            stroke-width="1"
            stroke-dasharray="4,3"
            vector-effect="non-scaling-stroke"
          />
        ) : null}
      </svg>
      <div class="dash-chart-overlay" aria-hidden="true">
        {GRID_FRACTIONS.map((f) => (
          <span
            key={f}
            class="dash-axis-label dash-axis-y"
            style={{
              right: pctOfWidth(AREA_W - Y_LABEL_RIGHT, AREA_W),
              top: `${scale.y(scale.top * f)}px`,
              '--at': Y_LABEL_RIGHT / AREA_W,
            }}
          >
            {formatY(scale.top * f)}
          </span>
        ))}
        {timeLabels.map((i, k) => (
          <span
            key={i}
            class="dash-axis-label dash-axis-x"
            style={{
              left: pctOfWidth(scale.x(i), AREA_W),
              top: `${height - 16}px`,
              '--at': scale.x(i) / AREA_W,
              '--nth': k,
              '--count': timeLabels.length,
            }}
          >
            {timeOf(times[i], AXIS_TIME)}
          </span>
        ))}
        {series.map((s) => (
          <Dot
            key={s.label}
            x={PLOT_RIGHT}
            y={scale.y(s.values[s.values.length - 1] ?? 0)}
            width={AREA_W}
            r={4}
            color={s.color}
          />
        ))}
        {index !== null
          ? series.map((s) => (
              <Dot
                key={`h-${s.label}`}
                x={scale.x(index)}
                y={scale.y(s.values[index] ?? 0)}
                width={AREA_W}
                r={3.5}
                color={s.color}
                ring
              />
            ))
          : null}
      </div>
      {tooltip}
    </div>
  );
}

// The dashboard's drawing widgets: metric card, sparkline, area chart, chart
// header, range chips and disk donut. Only the area chart keeps state (the
// hovered sample); none of them calls the backend.
//
// The sparkline and the area chart stretch their view boxes to the width of
// their box. Lines keep their stroke width on screen (non-scaling strokes);
// texts and dots are drawn over the drawing in HTML at the same positions, so
// the stretching neither squeezes letters nor turns dots into ellipses.
import { useId, useState } from 'preact/hooks';
import { CHART_COLORS, DISK_COLORS, toneOf } from '../../shared/index.js';
import {
  AREA_W,
  DONUT_C,
  DONUT_R,
  GRID_FRACTIONS,
  PLOT_LEFT,
  PLOT_RIGHT,
  PLOT_TOP,
  SPARK_H,
  SPARK_W,
  areaScale,
  donutSlices,
  hoverIndex,
  seriesPaths,
  sparkPoints,
  timeLabelIndices,
} from './chartMath.js';
import { diskPct, percentText } from './readings.js';

const pctOfWidth = (x, width) => `${(x / width) * 100}%`;
const clampPct = (p) => Math.min(100, Math.max(0, Number(p) || 0));
const gradientId = (id, n) => `g${id.replace(/[^A-Za-z0-9_-]/g, '')}-${n}`;

function Dot({ x, y, width, r, color, ring }) {
  return (
    <span
      class={ring ? 'dash-dot dash-dot-ring' : 'dash-dot'}
      style={{
        left: pctOfWidth(x, width),
        top: `${y}px`,
        width: `${2 * r}px`,
        height: `${2 * r}px`,
        background: color,
      }}
    />
  );
}

export function Sparkline({ values, max, from = CHART_COLORS.mem, to = CHART_COLORS.cpu }) {
  const id = useId();
  const points = sparkPoints(values ?? [], max);
  if (!points) return null;
  const gid = gradientId(id, 0);
  const last = points[points.length - 1];
  return (
    <div class="dash-sparkline-wrap" aria-hidden="true">
      <svg
        viewBox={`0 0 ${SPARK_W} ${SPARK_H}`}
        preserveAspectRatio="none"
        height={SPARK_H}
        focusable="false"
      >
        <defs>
          <linearGradient id={gid} gradientUnits="userSpaceOnUse" x1="0" y1="0" x2={SPARK_W} y2="0">
            <stop offset="0" stop-color={from} />
            <stop offset="1" stop-color={to} />
          </linearGradient>
        </defs>
        <polyline
          points={points.map((p) => `${p.x},${p.y}`).join(' ')}
          fill="none"
          stroke={`url(#${gid})`}
          stroke-width="1.8"
          stroke-linecap="round"
          stroke-linejoin="round"
          vector-effect="non-scaling-stroke"
        />
      </svg>
      <Dot x={last.x} y={last.y} width={SPARK_W} r={3} color={to} />
    </div>
  );
}

function timeOf(t, options) {
  return new Date(t).toLocaleTimeString(undefined, options);
}

const DONUT_NOTE =
  '막대는 각 파티션 기준 사용률입니다. 도넛은 전체 용량 대비 사용량이며, 구분을 위해 아주 얇은 조각은 최소 두께로 표시합니다.';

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

export function ChartHeader({ title, series, right }) {
  const legend = Array.isArray(series) && series.length > 0;
  return (
    <div class="dash-chart-header">
      <div class="dash-chart-title">{title}</div>
      <div class="dash-chart-header-right">
        {legend ? (
          <div class="dash-chart-legend">
            {series.map((s) => (
              <span class="dash-legend-item" key={s.label}>
                <span class="dash-legend-dot" style={{ background: s.color }} />
                {s.label}
              </span>
            ))}
          </div>
        ) : null}
        {right}
      </div>
    </div>
  );
}

export function RangeChips({ options, value, onChange, ariaLabel }) {
  return (
    <div class="dash-time-chips" role="group" aria-label={ariaLabel}>
      {options.map((o) => (
        <button
          type="button"
          key={o.value}
          class={o.value === value ? 'dash-time-chip active' : 'dash-time-chip'}
          aria-pressed={o.value === value ? 'true' : 'false'}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function DiskDonut({ disks, formatBytes }) {
  if (!Array.isArray(disks) || disks.length === 0) {
    return <p class="text-muted">표시할 마운트가 없습니다.</p>;
  }
  const { total, used, pct, slices } = donutSlices(disks);
  const pctText = percentText(pct, '');
  return (
    <div class="dash-donut-layout">
      <div class="dash-donut-wrap">
        <svg
          width="160"
          height="160"
          viewBox="0 0 160 160"
          role="img"
          aria-label={`전체 디스크 사용률 ${pct.toFixed(1)}퍼센트`}
        >
          <circle cx="80" cy="80" r={DONUT_R} fill="none" stroke="var(--track)" stroke-width="18" />
          {slices.map((s, i) => (
            <circle
              key={i}
              cx="80"
              cy="80"
              r={DONUT_R}
              fill="none"
              stroke={DISK_COLORS[i % DISK_COLORS.length]}
              stroke-width="18"
              stroke-linecap="butt"
              stroke-dasharray={`${s.len.toFixed(2)} ${(DONUT_C - s.len).toFixed(2)}`}
              stroke-dashoffset={s.offset.toFixed(2)}
              transform="rotate(-90 80 80)"
            />
          ))}
        </svg>
        <div class="dash-donut-center">
          <span class="dash-donut-pct">{pctText}</span>
          <span class="dash-donut-label">사용</span>
        </div>
      </div>
      <div class="dash-donut-legend">
        <p class="text-muted">
          총 용량 대비 사용 ({formatBytes(used)} / {formatBytes(total)})
        </p>
        <div class="dash-donut-rows">
          {disks.map((d, i) => {
            const color = DISK_COLORS[i % DISK_COLORS.length];
            const p = diskPct(d);
            return (
              <div key={i}>
                <div class="dash-donut-row-head">
                  <span class="dash-donut-row-name" title={String(d.mount ?? '')}>
                    <span class="dash-legend-dot" style={{ background: color }} />
                    {String(d.mount ?? '-')}
                  </span>
                  <span class="text-muted nowrap">
                    {formatBytes(d.used)} ({p === null ? '-' : percentText(p, '')})
                  </span>
                </div>
                <div class="dash-stack-bar">
                  <div
                    class="dash-stack-seg"
                    style={{ width: `${clampPct(p)}%`, background: color }}
                  />
                </div>
              </div>
            );
          })}
        </div>
        <p class="panel-note">{DONUT_NOTE}</p>
      </div>
    </div>
  );
}

export function MetricCard({ label, value, sub, pct, spark, sparkMax, sparkColor }) {
  const hasPct = pct !== undefined && pct !== null;
  const tone = hasPct ? toneOf(pct) : '';
  return (
    <div class="metric-card">
      <div class="metric-label">{label}</div>
      <div class={tone ? `metric-value tone-${tone}` : 'metric-value'}>{value}</div>
      {hasPct ? (
        <div class="progress">
          <div class={`progress-bar ${tone || 'success'}`} style={{ width: `${clampPct(pct)}%` }} />
        </div>
      ) : null}
      {spark ? <Sparkline values={spark} max={sparkMax} to={sparkColor} /> : null}
      {sub ? <div class="metric-sub">{sub}</div> : null}
    </div>
  );
}

// A small line of the newest values, as on the metric cards.
import { useId } from 'preact/hooks';
import { CHART_COLORS } from '../../../shared/index.js';
import { SPARK_H, SPARK_W, sparkPoints } from './chartMath.js';
import { Dot, gradientId } from './overlay.jsx';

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

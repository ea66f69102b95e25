// One figure of the server with its tone, its bar and its sparkline.
import { toneOf } from '../../../shared/index.js';
import { clampPct } from './chartMath.js';
import { Sparkline } from './Sparkline.jsx';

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

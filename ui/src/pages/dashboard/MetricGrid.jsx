// The four metric cards: CPU, memory, swap and load.
import { CHART_COLORS, formatBytes } from '../../shared/index.js';
import { MetricCard } from './charts/MetricCard.jsx';
import { cardValues, percentText } from './readings.js';

export function MetricGrid({ metrics, shown }) {
  const v = cardValues(metrics);
  return (
    <div class="metric-grid">
      <MetricCard
        label="CPU 사용률"
        value={percentText(v.cpu)}
        pct={v.cpu}
        spark={shown.map((s) => s.cpu)}
        sparkMax={100}
        sparkColor={CHART_COLORS.cpu}
        sub={`${v.cores} 코어`}
      />
      <MetricCard
        label="메모리"
        value={percentText(v.mem)}
        pct={v.mem}
        spark={shown.map((s) => s.mem)}
        sparkMax={100}
        sparkColor={CHART_COLORS.mem}
        sub={`${formatBytes(metrics.mem_used)} / ${formatBytes(metrics.mem_total)}`}
      />
      <MetricCard
        label="스왑"
        value={v.hasSwap ? percentText(v.swapPct) : '없음'}
        pct={v.hasSwap ? v.swapPct : undefined}
        sub={
          v.hasSwap
            ? `${formatBytes(metrics.swap_used)} / ${formatBytes(metrics.swap_total)}`
            : '스왑이 설정되지 않았습니다'
        }
      />
      <MetricCard
        label="부하 (1 / 5 / 15분)"
        value={v.loads}
        sub={`코어당 ${v.perCore.toFixed(2)}${v.waiting ? ' · 대기 발생 중' : ''}`}
      />
    </div>
  );
}

// The two time-series charts: CPU and memory use, and network traffic.
import { CHART_COLORS, formatBytes } from '../../shared/index.js';
import { AreaChart } from './charts/AreaChart.jsx';
import { ChartHeader } from './charts/ChartHeader.jsx';
import { RangeChips } from './charts/RangeChips.jsx';
import { MAX_SAMPLES, RANGE_OPTIONS } from './readings.js';

const perSecond = (v) => `${formatBytes(v)}/s`;
const wholePercent = (v) => `${Math.round(v)}%`;

export function TrendCharts({ shown, held, windowSize, onWindow }) {
  const times = shown.map((s) => s.t);
  const usage = [
    { label: 'CPU', color: CHART_COLORS.cpu, values: shown.map((s) => s.cpu) },
    { label: '메모리', color: CHART_COLORS.mem, values: shown.map((s) => s.mem) },
  ];
  const traffic = [
    { label: '↓ 수신', color: CHART_COLORS.rx, values: shown.map((s) => s.rx), format: perSecond },
    { label: '↑ 송신', color: CHART_COLORS.tx, values: shown.map((s) => s.tx), format: perSecond },
  ];
  const chips = (
    <RangeChips
      options={RANGE_OPTIONS}
      value={windowSize}
      onChange={onWindow}
      ariaLabel="표시 구간"
    />
  );
  const newest = shown[shown.length - 1];
  return (
    <div class="chart-grid-2">
      <div class="panel dash-chart-card">
        <ChartHeader title="CPU · 메모리 사용률" series={usage} right={chips} />
        <AreaChart
          series={usage}
          times={times}
          yMax={100}
          formatY={wholePercent}
          height={220}
          ariaLabel="CPU 및 메모리 사용률 추이"
        />
        <p class="panel-note">
          {`3초마다 표본을 모읍니다. 현재 ${held}건 보관 (최대 ${MAX_SAMPLES}건 · 약 30분)`}
        </p>
      </div>
      <div class="panel dash-chart-card">
        <ChartHeader title="네트워크 트래픽" series={traffic} right={chips} />
        <AreaChart
          series={traffic}
          times={times}
          formatY={perSecond}
          height={220}
          ariaLabel="네트워크 수신 및 송신 속도 추이"
        />
        {newest ? (
          <div class="dash-chart-footer">
            <span>
              <span style={{ color: CHART_COLORS.rx, fontWeight: 600 }}>↓ 수신</span>{' '}
              {perSecond(newest.rx)}
            </span>
            <span>
              <span style={{ color: CHART_COLORS.tx, fontWeight: 600 }}>↑ 송신</span>{' '}
              {perSecond(newest.tx)}
            </span>
            <span class="text-muted">루프백(lo) 제외 · 전체 인터페이스 합계</span>
          </div>
        ) : null}
      </div>
    </div>
  );
}

// The disks' use as one donut (each disk a slice of the total capacity),
// with a row and a bar of each disk's own use beside it.
import { DISK_COLORS } from '../../../shared/index.js';
import { diskPct, percentText } from '../readings.js';
import { clampPct, DONUT_C, DONUT_R, donutSlices } from './chartMath.js';

const DONUT_NOTE =
  '막대는 각 파티션 기준 사용률입니다. 도넛은 전체 용량 대비 사용량이며, 구분을 위해 아주 얇은 조각은 최소 두께로 표시합니다.';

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

// The disk summary (donut) and the per-mount table.
import { DataTable, formatBytes, toneOf } from '../../shared/index.js';
import { ChartHeader } from './charts/ChartHeader.jsx';
import { DiskDonut } from './charts/DiskDonut.jsx';
import { diskPct, fullDisks, percentText } from './readings.js';

const COLUMNS = ['마운트', '사용', '전체', '남음', '사용률'];

function DiskRow({ disk }) {
  const pct = diskPct(disk);
  const tone = pct === null ? '' : toneOf(pct);
  return (
    <tr>
      <td class="font-mono">{String(disk.mount ?? '-')}</td>
      <td class="font-mono">{formatBytes(disk.used)}</td>
      <td class="font-mono">{formatBytes(disk.total)}</td>
      <td class="font-mono">{formatBytes(disk.available)}</td>
      <td>
        <div class="bar-cell">
          <div class="progress">
            <div
              class={`progress-bar ${tone || 'success'}`}
              style={{ width: `${pct === null ? 0 : Math.min(100, Math.max(0, pct))}%` }}
            />
          </div>
          <span class="bar-pct">{pct === null ? '-' : percentText(pct, '')}</span>
        </div>
      </td>
    </tr>
  );
}

export function DiskPanels({ disks }) {
  const full = fullDisks(disks);
  return (
    <>
      <div class="panel dash-chart-card">
        <ChartHeader title="디스크 사용량 요약" />
        <DiskDonut disks={disks} formatBytes={formatBytes} />
      </div>
      <div class="panel">
        <div class="section-head">
          <h2>디스크 상세</h2>
          {full > 0 ? (
            <span class="badge danger">{`${full}개 마운트가 90%를 넘었습니다`}</span>
          ) : null}
        </div>
        <DataTable
          columns={COLUMNS}
          rows={disks}
          empty="표시할 마운트가 없습니다."
          row={(d, i) => <DiskRow key={i} disk={d} />}
        />
      </div>
    </>
  );
}

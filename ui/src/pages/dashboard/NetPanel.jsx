// Per-interface rates (from the previous reading) and cumulative counters.
import { DataTable, formatBytes } from '../../shared/index.js';

const MEASURING = <span class="text-muted">측정 중</span>;
const COLUMNS = ['인터페이스', '수신 속도', '송신 속도', '누적 수신', '누적 송신'];

function Rate({ value }) {
  return <span class="font-mono">{`${formatBytes(value)}/s`}</span>;
}

export function NetPanel({ nets, rates }) {
  return (
    <div class="panel">
      <div class="section-head">
        <h2>인터페이스별 네트워크</h2>
        <span class="text-muted dash-head-note">속도는 직전 표본과의 차이로 계산합니다</span>
      </div>
      <DataTable
        columns={COLUMNS}
        rows={nets}
        empty="표시할 인터페이스가 없습니다."
        row={(n, i) => {
          const name = String(n.iface);
          const rate = Object.hasOwn(rates, name) ? rates[name] : null;
          return (
            <tr key={i}>
              <td class="font-mono">{String(n.iface ?? '-')}</td>
              <td>{rate ? <Rate value={rate.rx} /> : MEASURING}</td>
              <td>{rate ? <Rate value={rate.tx} /> : MEASURING}</td>
              <td class="text-muted font-mono">{formatBytes(n.rx)}</td>
              <td class="text-muted font-mono">{formatBytes(n.tx)}</td>
            </tr>
          );
        }}
      />
    </div>
  );
}

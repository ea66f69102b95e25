// Per-interface rates (from the previous reading) and cumulative counters.
import { emptyRow, formatBytes } from '../../shared/index.js';

const MEASURING = <span class="text-muted">측정 중</span>;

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
      <div class="table-wrap">
        <table class="data-table">
          <thead>
            <tr>
              <th>인터페이스</th>
              <th>수신 속도</th>
              <th>송신 속도</th>
              <th>누적 수신</th>
              <th>누적 송신</th>
            </tr>
          </thead>
          <tbody>
            {nets.length === 0
              ? emptyRow(5, '표시할 인터페이스가 없습니다.')
              : nets.map((n, i) => {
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
                })}
          </tbody>
        </table>
      </div>
    </div>
  );
}

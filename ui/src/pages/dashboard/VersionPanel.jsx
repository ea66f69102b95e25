// The panel version: current and latest, the update badge, and the update
// history in a closed disclosure.
import { formatTime } from '../../shared/index.js';
import { present } from './readings.js';

const text = (v) => (present(v) ? String(v) : '-');

function HistoryTable({ rows }) {
  return (
    <div class="table-wrap">
      <table class="data-table">
        <thead>
          <tr>
            <th>시각</th>
            <th>이전</th>
            <th>이후</th>
            <th>상태</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i}>
              <td class="text-muted nowrap">{formatTime(r?.ts)}</td>
              <td class="font-mono">{text(r?.old_version)}</td>
              <td class="font-mono">{text(r?.new_version)}</td>
              <td>
                {present(r?.status) ? String(r.status) : ''}
                {present(r?.error) ? <span class="text-muted"> · {String(r.error)}</span> : null}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function VersionPanel({ versionInfo, status, history }) {
  const current = present(versionInfo?.current)
    ? versionInfo.current
    : present(status?.version) ? status.version : '-';
  return (
    <div class="panel dash-version">
      <div class="section-head">
        <h2>Torvek</h2>
      </div>
      <div class="kv-row">
        <span class="kv-k">현재 버전</span>
        <span class="kv-v font-mono">{String(current)}</span>
      </div>
      <div class="kv-row">
        <span class="kv-k">최신 버전</span>
        <span class="kv-v">
          <span class="font-mono">{text(versionInfo?.latest)}</span>
          {versionInfo?.has_update === true ? (
            <span class="badge warning" style={{ marginLeft: '8px' }}>
              업데이트 가능
            </span>
          ) : null}
        </span>
      </div>
      {present(versionInfo?.error) ? (
        <p class="error-text dash-version-error">{String(versionInfo.error)}</p>
      ) : null}
      {history.length > 0 ? (
        <details class="disclosure">
          <summary>업데이트 이력</summary>
          <HistoryTable rows={history} />
        </details>
      ) : null}
    </div>
  );
}

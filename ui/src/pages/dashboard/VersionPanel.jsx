// The panel version: current and latest, the update badge, and the update
// history in a closed disclosure.
import { DataTable, formatTime, SectionHead } from '../../shared/index.js';
import { present } from './readings.js';

const text = (v) => (present(v) ? String(v) : '-');

const HISTORY_COLUMNS = ['시각', '이전', '이후', '상태'];

function HistoryRow({ r }) {
  return (
    <tr>
      <td class="text-muted nowrap">{formatTime(r?.ts)}</td>
      <td class="font-mono">{text(r?.old_version)}</td>
      <td class="font-mono">{text(r?.new_version)}</td>
      <td>
        {present(r?.status) ? String(r.status) : ''}
        {present(r?.error) ? <span class="text-muted"> · {String(r.error)}</span> : null}
      </td>
    </tr>
  );
}

export function VersionPanel({ versionInfo, status, history }) {
  const current = present(versionInfo?.current)
    ? versionInfo.current
    : present(status?.version)
      ? status.version
      : '-';
  return (
    <div class="panel dash-version">
      <SectionHead title="Torvek" />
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
          <DataTable
            columns={HISTORY_COLUMNS}
            rows={history}
            row={(r, i) => <HistoryRow key={i} r={r} />}
          />
        </details>
      ) : null}
    </div>
  );
}

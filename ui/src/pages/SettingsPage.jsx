// The panel settings of the active server (read-only; sensitive values are
// masked and cannot be copied).
import { api } from '../api.js';
import { emptyRow, ErrorPanel, TEXTS } from '../shared/index.js';
import { PageHead, RefreshButton } from './info/PageHead.jsx';
import { useServerRead } from './info/useServerRead.js';
import { SECRET_MASK, settingsRows } from './settings/settingsRows.js';

async function copyText(text) {
  // A missing clipboard counts as a refused write.
  await navigator.clipboard.writeText(text);
}

function SettingRow({ row, onCopy }) {
  return (
    <tr>
      <td class="font-mono nowrap">{row.key}</td>
      <td class="font-mono" style={{ overflowWrap: 'anywhere', wordBreak: 'break-all' }}>
        {row.sensitive ? <span class="secret-mask">{SECRET_MASK}</span> : row.value}
      </td>
      <td class="r">
        <button
          type="button"
          class="btn btn-ghost btn-sm"
          disabled={row.sensitive}
          title={row.sensitive ? '민감값은 복사할 수 없습니다' : '값 복사'}
          onClick={() => onCopy(row)}
        >
          복사
        </button>
      </td>
    </tr>
  );
}

export function SettingsPage({ profile, onToast }) {
  const {
    data: rows,
    loading,
    error,
    reload,
  } = useServerRead(() => api.rpcCall(profile.id, 'settings', 'get', {}).then(settingsRows), onToast, []);

  const copy = async (row) => {
    if (row.sensitive) return;
    try {
      await copyText(row.value);
      onToast('복사했습니다', 'ok');
    } catch {
      onToast('클립보드 복사에 실패했습니다', 'bad');
    }
  };

  return (
    <>
      <PageHead title={TEXTS.settingsTitle} desc={TEXTS.settingsDesc} profile={profile}>
        <RefreshButton onClick={reload} disabled={loading} />
      </PageHead>
      {error ? (
        <ErrorPanel err={error} />
      ) : (
        <section class="panel">
          <div class="section-head">
            <h2>설정 값 (읽기 전용)</h2>
            <span class="badge muted">{rows.length}</span>
          </div>
          {loading ? (
            <p class="text-muted">불러오는 중…</p>
          ) : (
            <div class="table-wrap">
              <table class="data-table">
                <thead>
                  <tr>
                    <th style={{ width: '34%' }}>키</th>
                    <th>값</th>
                    <th class="r">작업</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.length === 0
                    ? emptyRow(3, '설정 값이 없습니다.')
                    : rows.map((row) => <SettingRow key={row.key} row={row} onCopy={copy} />)}
                </tbody>
              </table>
            </div>
          )}
          <p class="panel-note">변경·재시작은 웹 패널에서 진행하세요.</p>
        </section>
      )}
    </>
  );
}

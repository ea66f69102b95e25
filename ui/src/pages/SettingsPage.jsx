// The panel settings of the active server (read-only; sensitive values are
// masked and cannot be copied).
import { api } from '../api.js';
import {
  DataTable,
  InfoPage,
  SectionHead,
  TEXTS,
  useServerRead,
  useToast,
} from '../shared/index.js';
import { SECRET_MASK, settingsRows } from './settings/settingsRows.js';

const COLUMNS = [{ label: '키', style: { width: '34%' } }, '값', { label: '작업', class: 'r' }];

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

export function SettingsPage({ profile }) {
  const onToast = useToast();
  const read = useServerRead(
    () => api.rpcCall(profile.id, 'settings', 'get', {}).then(settingsRows),
    [],
  );
  const rows = read.data;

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
    <InfoPage title={TEXTS.settingsTitle} desc={TEXTS.settingsDesc} profile={profile} read={read}>
      <section class="panel">
        <SectionHead
          title="설정 값 (읽기 전용)"
          count={rows.length}
          failed={read.failure !== null}
        />
        {read.loading ? (
          <p class="text-muted">불러오는 중…</p>
        ) : (
          <DataTable
            columns={COLUMNS}
            rows={rows}
            empty="설정 값이 없습니다."
            row={(row) => <SettingRow key={row.key} row={row} onCopy={copy} />}
          />
        )}
        <p class="panel-note">변경·재시작은 웹 패널에서 진행하세요.</p>
      </section>
    </InfoPage>
  );
}

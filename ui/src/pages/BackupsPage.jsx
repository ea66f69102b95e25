// The backups that the active server keeps: list with totals, create,
// prune, restore, delete, and download to this computer with progress.
import { useRef, useState } from 'preact/hooks';
import { api } from '../api.js';
import {
  asker,
  asText,
  changer,
  DataTable,
  ErrorPanel,
  formatBytes,
  formatTime,
  KindBadge,
  PageHead,
  RefreshButton,
  SectionHead,
  StatItem,
  TEXTS,
  useConfirm,
  useServerRead,
  useToast,
} from '../shared/index.js';
import {
  backupItems,
  backupTotals,
  canRestore,
  deleteBody,
  downloadLabel,
  restoreBody,
  RESTORE_TIMEOUT_SECS,
  usageOf,
  usageWarning,
  visibleBackups,
} from './backups/backupRows.js';
import { CreateDialog } from './backups/CreateDialog.jsx';
import { DownloadBanner } from './backups/DownloadBanner.jsx';
import { isActive, runDownload } from './backups/downloadStatus.js';
import { KindSelect } from './backups/KindSelect.jsx';
import { PruneControls } from './backups/PruneControls.jsx';

const COLUMNS = [
  '종류',
  '대상',
  '파일명',
  { label: '크기', class: 'r' },
  '생성 시각',
  { label: '작업', class: 'r' },
];
const EMPTY = { items: [], usage: null };

// `failed`: the list could not be read, so it counts nothing.
function StatBar({ totals, failed }) {
  return (
    <div class="statbar">
      <StatItem k="전체 백업" failed={failed}>
        {asText(totals.total)}
      </StatItem>
      <StatItem k="전체 용량" mono failed={failed}>
        {formatBytes(totals.bytes)}
      </StatItem>
      <StatItem k="사이트" failed={failed}>
        {asText(totals.site)}
      </StatItem>
      <StatItem k="데이터베이스" failed={failed}>
        {asText(totals.db)}
      </StatItem>
      <StatItem k="Cron" failed={failed}>
        {asText(totals.cron)}
      </StatItem>
    </div>
  );
}

function BackupRow({ item, downloading, onDownload, onRestore, onRemove }) {
  const file = asText(item.filename);
  return (
    <tr>
      <td>
        <KindBadge kind={asText(item.kind)} />
      </td>
      <td>{asText(item.name)}</td>
      <td class="font-mono fill-cell" title={file}>
        {file}
      </td>
      <td class="r font-mono nowrap">{formatBytes(item.size)}</td>
      <td class="text-muted time-cell">{formatTime(item.created_at)}</td>
      <td class="r row-actions">
        <button
          type="button"
          class="btn btn-ghost btn-sm"
          disabled={downloading}
          onClick={() => onDownload(item)}
        >
          다운로드
        </button>
        {canRestore(item) ? (
          <button type="button" class="btn btn-ghost btn-sm" onClick={() => onRestore(item)}>
            복원
          </button>
        ) : null}
        <button type="button" class="btn btn-danger btn-sm" onClick={() => onRemove(item)}>
          삭제
        </button>
      </td>
    </tr>
  );
}

export function BackupsPage({ profile }) {
  const onToast = useToast();
  const [query, setQuery] = useState('');
  const [kindFilter, setKindFilter] = useState('');
  // Creates, prunes, restores and deletes may overlap; busy while any runs.
  const [running, setRunning] = useState(0);
  const [createOpen, setCreateOpen] = useState(false);
  const [download, setDownload] = useState(null);
  const downloadSeq = useRef(0);
  const busy = running > 0;
  const rpc = (domain, op, args, options) => api.rpcCall(profile.id, domain, op, args, options);
  const ask = asker(useConfirm());

  // The list and the usage are asked together; the usage may fail alone.
  const {
    data: { items, usage },
    loading,
    error,
    failure,
    reload: load,
  } = useServerRead(async () => {
    const usageReply = rpc('backup', 'usage', {}).then(usageOf, () => null);
    const list = await rpc('backup', 'list', {});
    return { items: backupItems(list), usage: await usageReply };
  }, EMPTY);

  // Runs one change (as every page's changes run) while the page counts as busy.
  const changeOnce = changer(onToast);
  const change = async (run, success, after) => {
    setRunning((n) => n + 1);
    try {
      await changeOnce(run, success, after);
    } finally {
      setRunning((n) => n - 1);
    }
  };

  // After a change the list is read again; the change does not wait for it.
  const reloadList = () => {
    load();
  };

  const restore = (item) =>
    ask({ title: '백업 복원', body: restoreBody(item) }, () =>
      change(
        () => rpc('backup', 'restore', { id: item.id }, { timeoutSecs: RESTORE_TIMEOUT_SECS }),
        '복원 요청이 완료되었습니다',
      ),
    );

  const remove = (item) =>
    ask({ title: '백업 삭제', body: deleteBody(item) }, () =>
      change(() => rpc('backup', 'delete', { id: item.id }), '삭제했습니다', reloadList),
    );

  const startDownload = async (item) => {
    const seq = ++downloadSeq.current;
    // Only the latest download writes the banner.
    const update = (next) => {
      if (downloadSeq.current === seq) setDownload((status) => next(status));
    };
    // The backend names backups by text; the server's list may give numbers.
    const out = await runDownload(api, profile.id, asText(item.id), downloadLabel(item), update);
    if (out.ok) onToast(`저장됨: ${asText(out.result?.filename)}`, 'ok');
    else onToast(out.error, 'bad');
  };

  const visible = visibleBackups(items, kindFilter, query);
  const warning = usageWarning(usage);
  const downloading = isActive(download);

  return (
    <>
      <PageHead title={TEXTS.backupsTitle} desc={TEXTS.backupsDesc} profile={profile}>
        <div class="toolbar">
          <button
            type="button"
            class="btn btn-primary btn-sm"
            disabled={busy}
            onClick={() => setCreateOpen(true)}
          >
            백업 생성
          </button>
          <RefreshButton small onClick={load} disabled={loading} />
        </div>
      </PageHead>
      {error ? (
        <ErrorPanel err={error} />
      ) : (
        <>
          <StatBar totals={backupTotals(items, usage)} failed={failure !== null} />
          {warning ? <div class="banner warn">{warning}</div> : null}
          <section class="panel">
            <SectionHead title="통합 백업 목록" count={visible.length} failed={failure !== null} />
            <div class="ctrl-row">
              <PruneControls
                profileId={profile.id}
                busy={busy}
                change={change}
                onPruned={reloadList}
              />
              <span class="spacer" />
              <KindSelect
                value={kindFilter}
                onChange={setKindFilter}
                label="종류 필터"
                maxWidth="140px"
              />
              <input
                type="search"
                class="form-input"
                style={{ maxWidth: '220px' }}
                placeholder="이름·파일명 검색"
                aria-label="백업 검색"
                value={query}
                onInput={(e) => setQuery(e.currentTarget.value)}
              />
            </div>
            {download ? (
              <DownloadBanner status={download} onClose={() => setDownload(null)} />
            ) : null}
            <DataTable
              columns={COLUMNS}
              fit
              rows={visible}
              loading={loading}
              empty="백업이 없습니다."
              row={(item, i) => (
                <BackupRow
                  key={`${asText(item.id)}:${i}`}
                  item={item}
                  downloading={downloading}
                  onDownload={startDownload}
                  onRestore={restore}
                  onRemove={remove}
                />
              )}
            />
            <p class="panel-note">
              사용 가능: 목록·용량·사이트/DB/Cron 생성·다운로드·복원·삭제·정리 (
              <code>backup.write</code> 또는 <code>admin.full</code>). 생성은 용량에 따라 수 분이
              걸릴 수 있습니다. 다운로드는 앱이 HTTPS로 직접 받아 Downloads 폴더에
              저장합니다(자체서명 trust_mode 적용). 패널 서버에 백업 다운로드 수정본(0.1.47+)이
              배포되어 있어야 합니다.
            </p>
          </section>
        </>
      )}
      {createOpen ? (
        <CreateDialog
          profileId={profile.id}
          busy={busy}
          change={change}
          onClose={() => setCreateOpen(false)}
          onCreated={() => {
            setCreateOpen(false);
            reloadList();
          }}
        />
      ) : null}
    </>
  );
}

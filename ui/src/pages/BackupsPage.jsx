// The backups that the active server keeps: list with totals, create,
// prune, restore, delete, and download to this computer with progress.
import { useRef, useState } from 'preact/hooks';
import { api } from '../api.js';
import {
  asker,
  DataTable,
  ErrorPanel,
  errorText,
  formatBytes,
  formatTime,
  KindBadge,
  PageHead,
  RefreshButton,
  SectionHead,
  StatItem,
  TEXTS,
  useServerRead,
} from '../shared/index.js';
import {
  backupEngines,
  backupItems,
  backupTotals,
  canRestore,
  createArgs,
  createSites,
  CREATE_TIMEOUT_SECS,
  DEFAULT_PRUNE_DAYS,
  deleteBody,
  downloadLabel,
  engineDatabases,
  KIND_CHOICES,
  pruneBody,
  PRUNE_DAYS,
  restoreBody,
  RESTORE_TIMEOUT_SECS,
  usageOf,
  usageWarning,
  visibleBackups,
} from './backups/backupRows.js';
import { CreateDialog } from './backups/CreateDialog.jsx';
import { DownloadBanner } from './backups/DownloadBanner.jsx';
import { isActive, runDownload } from './backups/downloadStatus.js';
import { asText } from './info/values.js';

const COLUMNS = [
  '종류',
  '대상',
  '파일명',
  { label: '크기', class: 'r' },
  '생성 시각',
  { label: '작업', class: 'r' },
];
const EMPTY = { items: [], usage: null };

function KindSelect({ value, onChange, label, maxWidth }) {
  return (
    <select
      class="form-select"
      style={{ maxWidth }}
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.currentTarget.value)}
    >
      {KIND_CHOICES.map((c) => (
        <option key={c.value} value={c.value}>
          {c.label}
        </option>
      ))}
    </select>
  );
}

function StatBar({ totals }) {
  return (
    <div class="statbar">
      <StatItem k="전체 백업">{asText(totals.total)}</StatItem>
      <StatItem k="전체 용량" mono>
        {formatBytes(totals.bytes)}
      </StatItem>
      <StatItem k="사이트">{asText(totals.site)}</StatItem>
      <StatItem k="데이터베이스">{asText(totals.db)}</StatItem>
      <StatItem k="Cron">{asText(totals.cron)}</StatItem>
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

export function BackupsPage({ profile, onToast, onConfirm }) {
  const [query, setQuery] = useState('');
  const [kindFilter, setKindFilter] = useState('');
  // Creates, prunes, restores and deletes may overlap; busy while any runs.
  const [running, setRunning] = useState(0);
  const [createOpen, setCreateOpen] = useState(false);
  const [createKind, setCreateKind] = useState('site');
  const [createTarget, setCreateTarget] = useState('');
  const [sites, setSites] = useState([]);
  const [databases, setDatabases] = useState([]);
  const [pruneDays, setPruneDays] = useState(DEFAULT_PRUNE_DAYS);
  const [pruneKind, setPruneKind] = useState('');
  const [download, setDownload] = useState(null);
  const fillSeq = useRef(0);
  const downloadSeq = useRef(0);
  const busy = running > 0;
  const rpc = (domain, op, args, options) => api.rpcCall(profile.id, domain, op, args, options);
  const ask = asker(onConfirm);

  // The list and the usage are asked together; the usage may fail alone.
  const {
    data: { items, usage },
    loading,
    error,
    reload: load,
  } = useServerRead(
    async () => {
      const usageReply = rpc('backup', 'usage', {}).then(usageOf, () => null);
      const list = await rpc('backup', 'list', {});
      return { items: backupItems(list), usage: await usageReply };
    },
    onToast,
    EMPTY,
  );

  // Runs one change while the page counts as busy.
  const change = async (work) => {
    setRunning((n) => n + 1);
    try {
      await work();
    } catch (e) {
      onToast(errorText(e), 'bad');
    } finally {
      setRunning((n) => n - 1);
    }
  };

  const openCreate = async () => {
    const seq = ++fillSeq.current;
    const current = () => fillSeq.current === seq;
    setCreateOpen(true);
    setCreateKind('site');
    setCreateTarget('');
    setSites([]);
    setDatabases([]);
    const notes = [];
    try {
      const reply = await rpc('site', 'list', {});
      if (current()) setSites(createSites(reply));
    } catch (e) {
      notes.push(`사이트 목록: ${errorText(e)}`);
    }
    try {
      const engines = backupEngines(await rpc('database', 'engines', {}));
      const found = [];
      for (const engine of engines) {
        try {
          found.push(...engineDatabases(engine, await rpc('database', 'list', { engine })));
        } catch (e) {
          notes.push(`${engine}: ${errorText(e)}`);
        }
      }
      if (current()) setDatabases(found);
    } catch (e) {
      notes.push(`DB 엔진: ${errorText(e)}`);
    }
    if (notes.length > 0 && current()) onToast(notes[0], 'bad');
  };

  const chooseKind = (kind) => {
    setCreateKind(kind);
    setCreateTarget('');
  };

  const create = () => {
    const { args, missing } = createArgs(createKind, createTarget);
    if (missing) {
      onToast(missing, 'info');
      return;
    }
    change(async () => {
      onToast(
        createKind === 'cron'
          ? 'Cron 백업을 생성하고 있습니다…'
          : '백업을 생성하고 있습니다. 용량에 따라 수 분이 걸릴 수 있습니다…',
        'info',
      );
      await rpc('backup', 'create', args, { timeoutSecs: CREATE_TIMEOUT_SECS });
      onToast('백업을 생성했습니다', 'ok');
      setCreateOpen(false);
      load();
    });
  };

  const prune = () => {
    const days = pruneDays;
    const kind = pruneKind;
    ask({ title: '오래된 백업 정리', body: pruneBody(kind, days) }, () =>
      change(async () => {
        const reply = await rpc('backup', 'prune', { days, kind: kind || null });
        onToast(`${reply?.deleted ?? 0}건 삭제했습니다`, 'ok');
        load();
      }),
    );
  };

  const restore = (item) =>
    ask({ title: '백업 복원', body: restoreBody(item) }, () =>
      change(async () => {
        await rpc('backup', 'restore', { id: item.id }, { timeoutSecs: RESTORE_TIMEOUT_SECS });
        onToast('복원 요청이 완료되었습니다', 'ok');
      }),
    );

  const remove = (item) =>
    ask({ title: '백업 삭제', body: deleteBody(item) }, () =>
      change(async () => {
        await rpc('backup', 'delete', { id: item.id });
        onToast('삭제했습니다', 'ok');
        load();
      }),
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
          <button type="button" class="btn btn-primary btn-sm" disabled={busy} onClick={openCreate}>
            백업 생성
          </button>
          <RefreshButton small onClick={load} disabled={loading} />
        </div>
      </PageHead>
      {error ? (
        <ErrorPanel err={error} />
      ) : (
        <>
          <StatBar totals={backupTotals(items, usage)} />
          {warning ? <div class="banner warn">{warning}</div> : null}
          <section class="panel">
            <SectionHead title="통합 백업 목록" count={visible.length} />
            <div class="ctrl-row">
              <select
                class="form-select"
                style={{ maxWidth: '130px' }}
                aria-label="정리 기간"
                value={pruneDays}
                onChange={(e) => setPruneDays(Number(e.currentTarget.value))}
              >
                {PRUNE_DAYS.map((d) => (
                  <option key={d} value={d}>
                    {d}일 이상
                  </option>
                ))}
              </select>
              <KindSelect
                value={pruneKind}
                onChange={setPruneKind}
                label="정리 종류"
                maxWidth="130px"
              />
              <button type="button" class="btn btn-ghost btn-sm" disabled={busy} onClick={prune}>
                오래된 백업 정리
              </button>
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
      <CreateDialog
        open={createOpen}
        kind={createKind}
        target={createTarget}
        sites={sites}
        databases={databases}
        busy={busy}
        onKind={chooseKind}
        onTarget={setCreateTarget}
        onClose={() => setCreateOpen(false)}
        onCreate={create}
      />
    </>
  );
}

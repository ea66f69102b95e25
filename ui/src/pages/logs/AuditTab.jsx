// The panel's audit log ("앱 로그"), paged by the server 50 entries at a time.
import { useCallback } from 'preact/hooks';
import { api } from '../../api.js';
import {
  asText,
  DataTable,
  ErrorPanel,
  formatTime,
  PagerBar,
  runLoad,
  SectionHead,
  useLiveState,
  useToast,
} from '../../shared/index.js';
import { AUDIT_CATEGORIES, AUDIT_PAGE, auditArgs, auditRows, LEVEL_CHOICES } from './rowLogs.js';
import { FieldChoice, LevelBadge, SearchRow } from './widgets.jsx';

const CATEGORY_CHOICES = [
  { value: '', label: '전체 카테고리' },
  ...AUDIT_CATEGORIES.map((c) => ({ value: c, label: c })),
];
const COLUMNS = ['시각', '레벨', '카테고리', 'IP', '메시지'];

// A calendar date ("YYYY-MM-DD", or empty) of the tab's state member `field`.
function DateField({ tab, field, label }) {
  return (
    <input
      type="date"
      class="form-input"
      style={{ maxWidth: '150px' }}
      aria-label={label}
      title={label}
      value={tab.state[field]}
      onInput={(e) => tab.set({ [field]: e.currentTarget.value })}
    />
  );
}

export function useAuditTab(profileId) {
  const onToast = useToast();
  const [state, set, get] = useLiveState({
    rows: [],
    loading: true,
    error: null,
    failure: null,
    level: '',
    category: '',
    search: '',
    fromDate: '',
    toDate: '',
    offset: 0,
    hasMore: false,
  });

  const load = useCallback(
    (offset) =>
      runLoad(
        set,
        async () => {
          const reply = await api.rpcCall(
            profileId,
            'log',
            'audit',
            auditArgs({ ...get(), offset }),
          );
          const rows = auditRows(reply);
          return { rows, offset, hasMore: rows.length >= AUDIT_PAGE };
        },
        { onToast, failure: 'failure' },
      ),
    [profileId, onToast, get, set],
  );

  return {
    state,
    set,
    load,
    show: () => load(0),
    refresh: () => load(get().offset),
    busy: state.loading,
  };
}

export function AuditView({ tab }) {
  const { state: s, load } = tab;
  if (s.error) return <ErrorPanel err={s.error} />;
  const search = () => load(0);
  return (
    <section class="panel">
      <SectionHead title="앱 로그" count={s.rows.length} failed={s.failure !== null} />
      <SearchRow
        tab={tab}
        label="앱 로그 검색"
        placeholder="검색어 (메시지/카테고리)"
        onSearch={search}
      >
        <FieldChoice
          tab={tab}
          field="level"
          label="레벨"
          choices={LEVEL_CHOICES}
          maxWidth="140px"
        />
        <FieldChoice
          tab={tab}
          field="category"
          label="카테고리"
          choices={CATEGORY_CHOICES}
          maxWidth="160px"
        />
        <DateField tab={tab} field="fromDate" label="시작일" />
        <DateField tab={tab} field="toDate" label="종료일" />
      </SearchRow>
      <DataTable
        columns={COLUMNS}
        fit
        rows={s.rows}
        loading={s.loading}
        empty="로그가 없습니다."
        row={(row, i) => (
          <tr key={`${asText(row?.id)}:${i}`}>
            <td class="text-muted time-cell">{formatTime(row?.ts)}</td>
            <td>
              <LevelBadge level={row?.level} />
            </td>
            <td>{asText(row?.category)}</td>
            <td class="font-mono nowrap">{asText(row?.ip) || '-'}</td>
            <td class="log-msg">{asText(row?.message)}</td>
          </tr>
        )}
      />
      <PagerBar
        at={
          <>
            {s.offset + 1}–{s.offset + s.rows.length}
          </>
        }
        prevDisabled={s.loading || s.offset === 0}
        nextDisabled={s.loading || !s.hasMore}
        onPrev={() => load(Math.max(0, s.offset - AUDIT_PAGE))}
        onNext={() => load(s.offset + AUDIT_PAGE)}
      />
    </section>
  );
}

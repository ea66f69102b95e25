// The panel's audit log ("앱 로그"), paged by the server 50 entries at a time.
import { useCallback } from 'preact/hooks';
import { api } from '../../api.js';
import { emptyRow, ErrorPanel, errorText, formatTime } from '../../shared/index.js';
import { asText } from '../info/values.js';
import { AUDIT_CATEGORIES, AUDIT_PAGE, auditArgs, auditRows, LEVEL_CHOICES } from './rowLogs.js';
import { useTabState } from './useTabState.js';
import { Choice, LevelBadge, SearchField, TabHead } from './widgets.jsx';

const CATEGORY_CHOICES = [
  { value: '', label: '전체 카테고리' },
  ...AUDIT_CATEGORIES.map((c) => ({ value: c, label: c })),
];

export function useAuditTab(profileId, onToast) {
  const [state, set, get] = useTabState({
    rows: [],
    loading: true,
    error: null,
    level: '',
    category: '',
    search: '',
    fromDate: '',
    toDate: '',
    offset: 0,
    hasMore: false,
  });

  const load = useCallback(
    async (offset) => {
      set({ loading: true, error: null });
      try {
        const reply = await api.rpcCall(profileId, 'log', 'audit', auditArgs({ ...get(), offset }));
        const rows = auditRows(reply);
        set({ rows, offset, hasMore: rows.length >= AUDIT_PAGE });
      } catch (e) {
        const text = errorText(e);
        set({ error: text });
        onToast(text, 'bad');
      } finally {
        set({ loading: false });
      }
    },
    [profileId, onToast],
  );

  return { state, set, load, show: () => load(0), refresh: () => load(get().offset), busy: state.loading };
}

export function AuditView({ tab }) {
  const { state: s, set, load } = tab;
  if (s.error) return <ErrorPanel err={s.error} />;
  const search = () => load(0);
  let body;
  if (s.loading) body = emptyRow(5, '불러오는 중…');
  else if (s.rows.length === 0) body = emptyRow(5, '로그가 없습니다.');
  else {
    body = s.rows.map((row, i) => (
      <tr key={`${asText(row?.id)}:${i}`}>
        <td class="text-muted time-cell">{formatTime(row?.ts)}</td>
        <td>
          <LevelBadge level={row?.level} />
        </td>
        <td>{asText(row?.category)}</td>
        <td class="font-mono nowrap">{asText(row?.ip) || '-'}</td>
        <td class="log-msg">{asText(row?.message)}</td>
      </tr>
    ));
  }
  return (
    <section class="panel">
      <TabHead title="앱 로그" count={s.rows.length} />
      <div class="ctrl-row">
        <Choice
          label="레벨"
          value={s.level}
          choices={LEVEL_CHOICES}
          maxWidth="140px"
          onChange={(v) => set({ level: v })}
        />
        <Choice
          label="카테고리"
          value={s.category}
          choices={CATEGORY_CHOICES}
          maxWidth="160px"
          onChange={(v) => set({ category: v })}
        />
        <input
          type="date"
          class="form-input"
          style={{ maxWidth: '150px' }}
          aria-label="시작일"
          title="시작일"
          value={s.fromDate}
          onInput={(e) => set({ fromDate: e.currentTarget.value })}
        />
        <input
          type="date"
          class="form-input"
          style={{ maxWidth: '150px' }}
          aria-label="종료일"
          title="종료일"
          value={s.toDate}
          onInput={(e) => set({ toDate: e.currentTarget.value })}
        />
        <SearchField
          label="앱 로그 검색"
          placeholder="검색어 (메시지/카테고리)"
          value={s.search}
          onInput={(v) => set({ search: v })}
          onEnter={search}
        />
        <button type="button" class="btn btn-primary btn-sm" disabled={s.loading} onClick={search}>
          검색
        </button>
      </div>
      <div class="table-wrap table-fit">
        <table class="data-table">
          <thead>
            <tr>
              <th>시각</th>
              <th>레벨</th>
              <th>카테고리</th>
              <th>IP</th>
              <th>메시지</th>
            </tr>
          </thead>
          <tbody>{body}</tbody>
        </table>
      </div>
      <div class="pager">
        <button
          type="button"
          class="btn btn-ghost btn-sm"
          disabled={s.loading || s.offset === 0}
          onClick={() => load(Math.max(0, s.offset - AUDIT_PAGE))}
        >
          이전
        </button>
        <span class="text-muted">
          {s.offset + 1}–{s.offset + s.rows.length}
        </span>
        <button
          type="button"
          class="btn btn-ghost btn-sm"
          disabled={s.loading || !s.hasMore}
          onClick={() => load(s.offset + AUDIT_PAGE)}
        >
          다음
        </button>
      </div>
    </section>
  );
}

// The system journal, SSH and firewall tabs.
import { useCallback } from 'preact/hooks';
import { api } from '../../api.js';
import { emptyRow, ErrorPanel, formatTime } from '../../shared/index.js';
import { asText } from '../info/values.js';
import {
  FIREWALL_LIMIT,
  isUnavailable,
  journalRows,
  LOG_PAGE_SIZE,
  pageRows,
  PRIORITY_CHOICES,
  SSH_LIMIT,
  systemArgs,
  unitNames,
} from './rowLogs.js';
import { useRowLogTab } from './useRowLogTab.js';
import { Choice, LevelBadge, Pager, SearchField, TabHead, UnavailablePanel } from './widgets.jsx';

const SYSTEM = {
  op: 'system',
  args: systemArgs,
  rows: journalRows,
  initial: { units: [], unit: '', priority: '', search: '' },
};
const SSH = { op: 'ssh', args: () => ({ limit: SSH_LIMIT }), rows: journalRows };
const FIREWALL = { op: 'firewall', args: () => ({ limit: FIREWALL_LIMIT }), rows: journalRows };

export function useSystemTab(profileId, onToast) {
  const tab = useRowLogTab(profileId, onToast, SYSTEM);
  const { set } = tab;
  // The unit list keeps its old entries when it cannot be read.
  const loadUnits = useCallback(async () => {
    try {
      set({ units: unitNames(await api.rpcCall(profileId, 'log', 'units', {})) });
    } catch {
      // nothing to tell: the choice "전체 시스템" still works
    }
  }, [profileId]);
  return {
    ...tab,
    loadUnits,
    show: () => {
      loadUnits();
      tab.load();
    },
    refresh: tab.load,
  };
}

export function useSshTab(profileId, onToast) {
  const tab = useRowLogTab(profileId, onToast, SSH);
  return { ...tab, show: tab.load, refresh: tab.load };
}

export function useFirewallTab(profileId, onToast) {
  const tab = useRowLogTab(profileId, onToast, FIREWALL);
  return { ...tab, show: tab.load, refresh: tab.load };
}

// The error of a row-log tab in place of its view, or null.
export function failureView(state, title, scopes) {
  if (!state.error) return null;
  if (isUnavailable(state.error)) return <UnavailablePanel title={title} />;
  return <ErrorPanel err={state.error} scopes={scopes} />;
}

export function tableBody(state, columns, emptyText, row) {
  if (state.loading) return emptyRow(columns, '불러오는 중…');
  if (state.rows.length === 0) return emptyRow(columns, emptyText);
  return pageRows(state.rows, state.page).map(row);
}

const SYSTEM_TITLE = '시스템 로그 (systemd · 커널)';

export function SystemView({ tab }) {
  const { state: s, set, load } = tab;
  const failed = failureView(s, SYSTEM_TITLE, ['audit.read', 'system.read', 'system.*']);
  if (failed) return failed;
  const unitChoices = [{ value: '', label: '전체 시스템' }, ...s.units.map((u) => ({ value: u, label: u }))];
  return (
    <section class="panel">
      <TabHead
        title={SYSTEM_TITLE}
        count={s.rows.length}
        note="journalctl 저널 · 유닛 선택 시 해당 서비스만"
      />
      <div class="ctrl-row">
        <Choice
          label="서비스 유닛"
          value={s.unit}
          choices={unitChoices}
          maxWidth="280px"
          onChange={(v) => set({ unit: v })}
        />
        <Choice
          label="최소 심각도"
          value={s.priority}
          choices={PRIORITY_CHOICES}
          maxWidth="170px"
          onChange={(v) => set({ priority: v })}
        />
        <SearchField
          label="시스템 로그 검색"
          placeholder="검색어 (메시지)"
          value={s.search}
          onInput={(v) => set({ search: v })}
          onEnter={load}
        />
        <button type="button" class="btn btn-primary btn-sm" disabled={s.loading} onClick={load}>
          검색
        </button>
      </div>
      <div class="table-wrap table-fit">
        <table class="data-table">
          <thead>
            <tr>
              <th>시각</th>
              <th>레벨</th>
              <th>유닛</th>
              <th>메시지</th>
            </tr>
          </thead>
          <tbody>
            {tableBody(s, 4, '시스템 로그가 없습니다.', (row, i) => (
              <tr key={i}>
                <td class="text-muted time-cell">{formatTime(row?.ts)}</td>
                <td>
                  <LevelBadge level={row?.level} />
                </td>
                <td class="nowrap">{asText(row?.unit)}</td>
                <td class="log-msg">{asText(row?.message)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <Pager
        total={s.rows.length}
        page={s.page}
        pageSize={LOG_PAGE_SIZE}
        loading={s.loading}
        onPage={(p) => set({ page: p })}
      />
    </section>
  );
}

// The SSH and firewall views: time as sent, level, country code and message.
export function SecurityLogView({ tab, title, note, emptyText, scopes }) {
  const { state: s, set } = tab;
  const failed = failureView(s, title, scopes);
  if (failed) return failed;
  return (
    <section class="panel">
      <TabHead title={title} count={s.rows.length} note={note} />
      <div class="table-wrap table-fit">
        <table class="data-table">
          <thead>
            <tr>
              <th>시각</th>
              <th>레벨</th>
              <th>내용</th>
            </tr>
          </thead>
          <tbody>
            {tableBody(s, 3, emptyText, (row, i) => (
              <tr key={i}>
                <td class="text-muted time-cell">{asText(row?.time)}</td>
                <td>
                  <LevelBadge level={row?.level} />
                </td>
                <td class="log-msg">
                  {asText(row?.cc) ? <span class="text-muted">{asText(row.cc)} </span> : null}
                  {asText(row?.message)}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <Pager
        total={s.rows.length}
        page={s.page}
        pageSize={LOG_PAGE_SIZE}
        loading={s.loading}
        onPage={(p) => set({ page: p })}
      />
    </section>
  );
}

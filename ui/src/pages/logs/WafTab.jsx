// The web-application firewall's blocked requests.
import { asText } from '../info/values.js';
import { failureView, tableBody } from './JournalTabs.jsx';
import {
  LOG_PAGE_SIZE,
  WAF_RULES,
  WAF_START_NOTE,
  WAF_STATUSES,
  wafArgs,
  wafNote,
  wafRows,
  wafTime,
} from './rowLogs.js';
import { useRowLogTab } from './useRowLogTab.js';
import { Choice, Pager, SearchField, TabHead } from './widgets.jsx';

const WAF = {
  op: 'waf',
  args: wafArgs,
  rows: wafRows,
  after: (reply, rows) => ({ note: wafNote(reply, rows.length) }),
  initial: { note: WAF_START_NOTE, rule: '', status: '', search: '', hard: false },
};

export function useWafTab(profileId, onToast) {
  const tab = useRowLogTab(profileId, onToast, WAF);
  return { ...tab, show: tab.load, refresh: tab.load };
}

const TITLE = 'WAF 차단 로그 (웹 요청)';

function RuleCell({ row }) {
  const rule = asText(row?.rule);
  const shown = asText(row?.label) || rule || '-';
  return (
    <td>
      <span class={row?.hard === true ? 'badge danger' : 'badge warning'}>{shown}</span>
      {rule ? <span class="text-muted"> {rule}</span> : null}
      {row?.autoban === true ? (
        <span class="badge muted" style={{ marginLeft: '6px' }}>
          {' 자동차단'}
        </span>
      ) : null}
    </td>
  );
}

function WafRow({ row }) {
  const cc = asText(row?.cc);
  return (
    <tr>
      <td class="text-muted time-cell">{wafTime(row?.time)}</td>
      <td class="font-mono nowrap">
        {cc ? <span class="text-muted">{cc} </span> : null}
        {asText(row?.ip)}
      </td>
      <td>
        <span class={row?.status === 429 ? 'badge warning' : 'badge danger'}>
          {asText(row?.status) || '-'}
        </span>
      </td>
      <RuleCell row={row} />
      <td>{asText(row?.host)}</td>
      <td class="log-msg">
        {asText(row?.method)} {asText(row?.uri)}
      </td>
      <td class="log-msg">{asText(row?.ua)}</td>
    </tr>
  );
}

export function WafView({ tab }) {
  const { state: s, set, load } = tab;
  const failed = failureView(s, TITLE, ['audit.read', 'security.*']);
  if (failed) return failed;
  return (
    <section class="panel">
      <TabHead title={TITLE} count={s.rows.length} note={s.note} />
      <div class="ctrl-row">
        <Choice
          label="규칙"
          value={s.rule}
          choices={WAF_RULES}
          maxWidth="220px"
          onChange={(v) => set({ rule: v })}
        />
        <Choice
          label="상태코드"
          value={s.status}
          choices={WAF_STATUSES}
          maxWidth="170px"
          onChange={(v) => set({ status: v })}
        />
        <SearchField
          label="WAF 로그 검색"
          placeholder="검색어 (IP/호스트/URI/UA)"
          value={s.search}
          onInput={(v) => set({ search: v })}
          onEnter={load}
        />
        <label class="chk">
          <input type="checkbox" checked={s.hard} onChange={(e) => set({ hard: e.currentTarget.checked })} />
          공격 시그니처만
        </label>
        <button type="button" class="btn btn-primary btn-sm" disabled={s.loading} onClick={load}>
          검색
        </button>
      </div>
      <div class="table-wrap table-fit">
        <table class="data-table">
          <thead>
            <tr>
              <th>시각</th>
              <th>IP</th>
              <th>상태</th>
              <th>규칙</th>
              <th>호스트</th>
              <th>요청</th>
              <th>User-Agent</th>
            </tr>
          </thead>
          <tbody>
            {tableBody(s, 7, 'WAF 차단 로그가 없습니다.', (row, i) => (
              <WafRow key={i} row={row} />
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

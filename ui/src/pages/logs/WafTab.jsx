// The web-application firewall's blocked requests.
import { asText } from '../../shared/index.js';
import {
  WAF_RULES,
  WAF_START_NOTE,
  WAF_STATUSES,
  wafArgs,
  wafNote,
  wafRows,
  wafTime,
} from './rowLogs.js';
import { RowLogPanel } from './RowLogPanel.jsx';
import { useRowLogTab } from './useRowLogTab.js';
import { FieldChoice, SearchRow } from './widgets.jsx';

const WAF = {
  op: 'waf',
  args: wafArgs,
  rows: wafRows,
  after: (reply, rows) => ({ note: wafNote(reply, rows.length) }),
  initial: { note: WAF_START_NOTE, rule: '', status: '', search: '', hard: false },
};

export function useWafTab(profileId) {
  const tab = useRowLogTab(profileId, WAF);
  return { ...tab, show: tab.load, refresh: tab.load };
}

const TITLE = 'WAF 차단 로그 (웹 요청)';
const COLUMNS = ['시각', 'IP', '상태', '규칙', '호스트', '요청', 'User-Agent'];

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
  const hardOnly = (
    <label class="chk">
      <input
        type="checkbox"
        checked={s.hard}
        onChange={(e) => set({ hard: e.currentTarget.checked })}
      />
      공격 시그니처만
    </label>
  );
  return (
    <RowLogPanel
      tab={tab}
      title={TITLE}
      note={s.note}
      scopes={['audit.read', 'security.*']}
      filters={
        <SearchRow
          tab={tab}
          label="WAF 로그 검색"
          placeholder="검색어 (IP/호스트/URI/UA)"
          onSearch={load}
          after={hardOnly}
        >
          <FieldChoice tab={tab} field="rule" label="규칙" choices={WAF_RULES} maxWidth="220px" />
          <FieldChoice
            tab={tab}
            field="status"
            label="상태코드"
            choices={WAF_STATUSES}
            maxWidth="170px"
          />
        </SearchRow>
      }
      columns={COLUMNS}
      empty="WAF 차단 로그가 없습니다."
      row={(row, i) => <WafRow key={i} row={row} />}
    />
  );
}

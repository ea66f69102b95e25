// The system journal, SSH and firewall tabs.
import { useCallback } from 'preact/hooks';
import { api } from '../../api.js';
import { asText, formatTime } from '../../shared/index.js';
import {
  FIREWALL_LIMIT,
  journalRows,
  PRIORITY_CHOICES,
  SSH_LIMIT,
  systemArgs,
  unitNames,
} from './rowLogs.js';
import { RowLogPanel } from './RowLogPanel.jsx';
import { useRowLogTab } from './useRowLogTab.js';
import { FieldChoice, LevelBadge, SearchRow } from './widgets.jsx';

const SYSTEM = {
  op: 'system',
  args: systemArgs,
  rows: journalRows,
  initial: { units: [], unit: '', priority: '', search: '' },
};
const SSH = { op: 'ssh', args: () => ({ limit: SSH_LIMIT }), rows: journalRows };
const FIREWALL = { op: 'firewall', args: () => ({ limit: FIREWALL_LIMIT }), rows: journalRows };

export function useSystemTab(profileId) {
  const tab = useRowLogTab(profileId, SYSTEM);
  const { set } = tab;
  // The unit list keeps its old entries when it cannot be read.
  const loadUnits = useCallback(async () => {
    try {
      set({ units: unitNames(await api.rpcCall(profileId, 'log', 'units', {})) });
    } catch {
      // nothing to tell: the choice "전체 시스템" still works
    }
  }, [profileId, set]);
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

export function useSshTab(profileId) {
  const tab = useRowLogTab(profileId, SSH);
  return { ...tab, show: tab.load, refresh: tab.load };
}

export function useFirewallTab(profileId) {
  const tab = useRowLogTab(profileId, FIREWALL);
  return { ...tab, show: tab.load, refresh: tab.load };
}

const SYSTEM_TITLE = '시스템 로그 (systemd · 커널)';
const SYSTEM_COLUMNS = ['시각', '레벨', '유닛', '메시지'];
const SECURITY_COLUMNS = ['시각', '레벨', '내용'];

export function SystemView({ tab }) {
  const { state: s, load } = tab;
  const unitChoices = [
    { value: '', label: '전체 시스템' },
    ...s.units.map((u) => ({ value: u, label: u })),
  ];
  return (
    <RowLogPanel
      tab={tab}
      title={SYSTEM_TITLE}
      note="journalctl 저널 · 유닛 선택 시 해당 서비스만"
      scopes={['audit.read', 'system.read', 'system.*']}
      filters={
        <SearchRow tab={tab} label="시스템 로그 검색" placeholder="검색어 (메시지)" onSearch={load}>
          <FieldChoice
            tab={tab}
            field="unit"
            label="서비스 유닛"
            choices={unitChoices}
            maxWidth="280px"
          />
          <FieldChoice
            tab={tab}
            field="priority"
            label="최소 심각도"
            choices={PRIORITY_CHOICES}
            maxWidth="170px"
          />
        </SearchRow>
      }
      columns={SYSTEM_COLUMNS}
      empty="시스템 로그가 없습니다."
      row={(row, i) => (
        <tr key={i}>
          <td class="text-muted time-cell">{formatTime(row?.ts)}</td>
          <td>
            <LevelBadge level={row?.level} />
          </td>
          <td class="nowrap">{asText(row?.unit)}</td>
          <td class="log-msg">{asText(row?.message)}</td>
        </tr>
      )}
    />
  );
}

// The SSH and firewall views: time as sent, level, country code and message.
export function SecurityLogView({ tab, title, note, emptyText, scopes }) {
  return (
    <RowLogPanel
      tab={tab}
      title={title}
      note={note}
      scopes={scopes}
      columns={SECURITY_COLUMNS}
      empty={emptyText}
      row={(row, i) => (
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
      )}
    />
  );
}

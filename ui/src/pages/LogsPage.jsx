// Eight log views of the active server behind one tab bar. Every tab keeps
// its filters and rows while another is shown, and reads again when shown.
import { useEffect, useState } from 'preact/hooks';
import { PageHead, PageTabs, RefreshButton, TEXTS } from '../shared/index.js';
import { AuditView, useAuditTab } from './logs/AuditTab.jsx';
import { CronView, useCronTab } from './logs/CronTab.jsx';
import {
  SecurityLogView,
  SystemView,
  useFirewallTab,
  useSshTab,
  useSystemTab,
} from './logs/JournalTabs.jsx';
import { SiteView, useSiteTab } from './logs/SiteTab.jsx';
import { SoftwareView, useSoftwareTab } from './logs/SoftwareTab.jsx';
import { useWafTab, WafView } from './logs/WafTab.jsx';

const ROW_TABS = [
  { id: 'app', label: '앱 로그' },
  { id: 'sys', label: '시스템' },
  { id: 'ssh', label: 'SSH' },
  { id: 'fw', label: '방화벽 · 공격' },
  { id: 'waf', label: 'WAF' },
];
const TEXT_TABS = [
  { id: 'software', label: '소프트웨어' },
  { id: 'site', label: '사이트' },
  { id: 'cron', label: 'Cron' },
];

export function LogsPage({ profile }) {
  const [current, setCurrent] = useState('app');
  const id = profile.id;
  const site = useSiteTab(id, current === 'site');
  const tabs = {
    app: useAuditTab(id),
    sys: useSystemTab(id),
    ssh: useSshTab(id),
    fw: useFirewallTab(id),
    waf: useWafTab(id),
    software: useSoftwareTab(id, current === 'software', site.adoptSites),
    site,
    cron: useCronTab(id),
  };

  // The page opens on the audit log from its first entry.
  const loadAudit = tabs.app.load;
  useEffect(() => {
    loadAudit(0);
  }, [loadAudit]);

  const show = (next) => {
    if (next === current) return;
    setCurrent(next);
    tabs[next].show();
  };

  let view;
  if (current === 'app') view = <AuditView tab={tabs.app} />;
  else if (current === 'sys') view = <SystemView tab={tabs.sys} />;
  else if (current === 'ssh') {
    view = (
      <SecurityLogView
        tab={tabs.ssh}
        title="SSH 접속 / 인증 로그"
        note="sshd 저널 · 실패·무단 시도는 WARN"
        emptyText="SSH 로그가 없습니다."
        scopes={['audit.read', 'ssh.read', 'security.*']}
      />
    );
  } else if (current === 'fw') {
    view = (
      <SecurityLogView
        tab={tabs.fw}
        title="방화벽 차단 · 공격 시도 로그"
        note="nftables 미허용 포트·포트스캔 (NFT_SCAN)"
        emptyText="차단된 공격 로그가 없습니다."
        scopes={['audit.read', 'firewall.*', 'network.read', 'security.*']}
      />
    );
  } else if (current === 'waf') view = <WafView tab={tabs.waf} />;
  else if (current === 'software') view = <SoftwareView tab={tabs.software} />;
  else if (current === 'site') view = <SiteView tab={tabs.site} />;
  else view = <CronView tab={tabs.cron} />;

  return (
    <>
      <PageHead title={TEXTS.logsTitle} desc={TEXTS.logsDesc} profile={profile}>
        <RefreshButton
          small
          onClick={() => tabs[current].refresh()}
          disabled={tabs[current].busy}
        />
      </PageHead>
      <PageTabs
        group="logs"
        label="로그 탭"
        tabs={[ROW_TABS, TEXT_TABS]}
        current={current}
        onShow={show}
      >
        {view}
      </PageTabs>
    </>
  );
}

// The security page: firewall ports, blacklist and whitelist in three tabs.
// Only the current tab's panel exists, so showing a tab again loads it afresh.
import { useState } from 'preact/hooks';
import { PageHead, PageTabs, TEXTS } from '../shared/index.js';
import { BlacklistPanel } from './security/BlacklistPanel.jsx';
import { FirewallPanel } from './security/FirewallPanel.jsx';
import { WhitelistPanel } from './security/WhitelistPanel.jsx';

const TABS = [
  { id: 'ports', label: '방화벽 포트' },
  { id: 'blacklist', label: '블랙리스트' },
  { id: 'whitelist', label: '화이트리스트' },
];

// `status`: the active server's FleetStatus, whose "selfIp" the whitelist offers.
export function SecurityPage({ profile, status }) {
  const [tab, setTab] = useState('ports');
  let panel;
  if (tab === 'blacklist') panel = <BlacklistPanel profile={profile} />;
  else if (tab === 'whitelist') {
    panel = <WhitelistPanel profile={profile} selfIp={status?.selfIp ?? undefined} />;
  } else panel = <FirewallPanel profile={profile} />;

  return (
    <>
      <PageHead title={TEXTS.securityTitle} desc={TEXTS.securityDesc} profile={profile} />
      <PageTabs group="sec" label="보안 탭" tabs={[TABS]} current={tab} onShow={setTab}>
        {panel}
      </PageTabs>
    </>
  );
}

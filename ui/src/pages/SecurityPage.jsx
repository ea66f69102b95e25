// The security page: firewall ports, blacklist and whitelist in three tabs.
// Only the current tab's panel exists, so showing a tab again loads it afresh.
import { useState } from 'preact/hooks';
import { TEXTS } from '../shared/index.js';
import { BlacklistPanel } from './security/BlacklistPanel.jsx';
import { FirewallPanel } from './security/FirewallPanel.jsx';
import { WhitelistPanel } from './security/WhitelistPanel.jsx';

const TABS = [
  { id: 'ports', label: '방화벽 포트' },
  { id: 'blacklist', label: '블랙리스트' },
  { id: 'whitelist', label: '화이트리스트' },
];

export function SecurityPage({ profile, selfIp, onToast, onConfirm }) {
  const [tab, setTab] = useState('ports');
  const props = { profile, onToast, onConfirm };
  let panel;
  if (tab === 'blacklist') panel = <BlacklistPanel {...props} />;
  else if (tab === 'whitelist') panel = <WhitelistPanel {...props} selfIp={selfIp} />;
  else panel = <FirewallPanel {...props} />;

  return (
    <>
      <div class="page-head">
        <div>
          <h1>{TEXTS.securityTitle}</h1>
          <p>
            {profile.label} · {TEXTS.securityDesc}
          </p>
        </div>
      </div>
      <div class="ptabs" role="tablist" aria-label="보안 탭">
        {TABS.map((t) => (
          <div class="ptab-wrap" key={t.id}>
            <button
              type="button"
              role="tab"
              id={`sec-tab-${t.id}`}
              aria-selected={tab === t.id ? 'true' : 'false'}
              aria-controls="sec-tab-body"
              class={tab === t.id ? 'ptab-btn active' : 'ptab-btn'}
              onClick={() => setTab(t.id)}
            >
              {t.label}
            </button>
          </div>
        ))}
      </div>
      <div class="ptab-body" role="tabpanel" id="sec-tab-body" aria-labelledby={`sec-tab-${tab}`}>
        {panel}
      </div>
    </>
  );
}

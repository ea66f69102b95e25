// The sidebar: the logo and the navigation, by fleet or by server page, drawn
// from the page table.
import monogram from '../assets/monogram.png';
import wordmark from '../assets/wordmark.png';
import { SidebarItem } from '../shared/index.js';
import { FLEET_NAV, isServerPage, SERVER_NAV } from './pages.js';

export function Sidebar({ page, active, editing, onPage }) {
  const serverNav = isServerPage(page) && active;
  // While a server is being edited, no item stands for the form: its item
  // adds a new server.
  const current = page === 'server-form' && editing ? null : page;
  return (
    <aside class="sidebar">
      <div class="logo-img-wrap">
        <img class="logo-symbol" src={monogram} alt="" />
        <img class="logo-wordmark-img" src={wordmark} alt="TORVEK" />
      </div>
      <nav class="sidebar-nav">
        {(serverNav ? SERVER_NAV : FLEET_NAV).map((group) => (
          <div class="nav-group" key={group.id}>
            {group.label === null ? (
              <div class="nav-group-label nav-group-label-server" title={active.label}>
                {active.label}
              </div>
            ) : (
              <div class="nav-group-label">{group.label}</div>
            )}
            {group.pages.map(({ id, label, icon: IconOf }) => (
              <SidebarItem
                key={id}
                active={current === id}
                onClick={() => onPage(id)}
                icon={<IconOf />}
              >
                {label}
              </SidebarItem>
            ))}
          </div>
        ))}
      </nav>
    </aside>
  );
}

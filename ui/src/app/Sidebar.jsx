// The sidebar: the logo and the navigation, by fleet or by server page.
import monogram from '../assets/monogram.png';
import wordmark from '../assets/wordmark.png';
import {
  AddIcon,
  ChartIcon,
  ClockIcon,
  DatabaseIcon,
  FileIcon,
  GearIcon,
  GlobeIcon,
  HomeIcon,
  LABELS,
  SaveIcon,
  ShieldIcon,
  SidebarItem,
} from '../shared/index.js';
import { isServerPage } from './pages.js';

const SERVER_GROUPS = [
  { label: null, items: [['dashboard', HomeIcon]] },
  {
    label: LABELS.groupHosting,
    items: [
      ['sites', GlobeIcon],
      ['database', DatabaseIcon],
    ],
  },
  {
    label: LABELS.groupWatch,
    items: [
      ['security', ShieldIcon],
      ['logs', FileIcon],
      ['processes', ChartIcon],
    ],
  },
  {
    label: LABELS.groupOps,
    items: [
      ['schedule', ClockIcon],
      ['backups', SaveIcon],
      ['settings', GearIcon],
    ],
  },
];

export function Sidebar({ page, active, editing, onPage, onHome, onAdd }) {
  const serverNav = isServerPage(page) && active;
  return (
    <aside class="sidebar">
      <div class="logo-img-wrap">
        <img class="logo-symbol" src={monogram} alt="" />
        <img class="logo-wordmark-img" src={wordmark} alt="TORVEK" />
      </div>
      <nav class="sidebar-nav">
        {serverNav ? (
          SERVER_GROUPS.map((group, i) => (
            <div class="nav-group" key={group.label ?? `server-${i}`}>
              {group.label === null ? (
                <div class="nav-group-label nav-group-label-server" title={active.label}>
                  {active.label}
                </div>
              ) : (
                <div class="nav-group-label">{group.label}</div>
              )}
              {group.items.map(([id, IconOf]) => (
                <SidebarItem
                  key={id}
                  active={page === id}
                  onClick={() => onPage(id)}
                  icon={<IconOf />}
                >
                  {LABELS[id]}
                </SidebarItem>
              ))}
            </div>
          ))
        ) : (
          <div class="nav-group">
            <div class="nav-group-label">{LABELS.fleetGroup}</div>
            <SidebarItem active={page === 'fleet'} onClick={onHome} icon={<HomeIcon />}>
              {LABELS.fleet}
            </SidebarItem>
            <SidebarItem
              active={page === 'server-form' && !editing}
              onClick={onAdd}
              icon={<AddIcon />}
            >
              {LABELS.addServer}
            </SidebarItem>
          </div>
        )}
      </nav>
    </aside>
  );
}

// Every page of the interface, once: its id, its label (in the sidebar and the
// top bar), its icon, its navigation group and its component. The sidebar,
// the top bar and the page area are all drawn from this table.
import { BackupsPage } from '../pages/BackupsPage.jsx';
import { DashboardPage } from '../pages/DashboardPage.jsx';
import { DatabasePage } from '../pages/DatabasePage.jsx';
import { FleetPage } from '../pages/FleetPage.jsx';
import { LogsPage } from '../pages/LogsPage.jsx';
import { ProcessesPage } from '../pages/ProcessesPage.jsx';
import { SchedulePage } from '../pages/SchedulePage.jsx';
import { SecurityPage } from '../pages/SecurityPage.jsx';
import { ServerForm } from '../pages/ServerForm.jsx';
import { SettingsPage } from '../pages/SettingsPage.jsx';
import { SitesPage } from '../pages/SitesPage.jsx';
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
} from '../shared/index.js';

// The navigation groups in their order. The fleet's group is shown off the
// server pages, the others on them; the heading of the group "server" is the
// active server's label.
export const NAV_GROUPS = Object.freeze([
  { id: 'fleet', label: LABELS.fleetGroup, server: false },
  { id: 'server', label: null, server: true },
  { id: 'hosting', label: LABELS.groupHosting, server: true },
  { id: 'watch', label: LABELS.groupWatch, server: true },
  { id: 'ops', label: LABELS.groupOps, server: true },
]);

// In navigation order. The server form's label is that of a new server; the
// top bar names it "서버 편집" while a server is being edited.
export const PAGES = Object.freeze(
  [
    {
      id: 'fleet',
      label: LABELS.fleet,
      icon: HomeIcon,
      group: 'fleet',
      component: FleetPage,
    },
    {
      id: 'server-form',
      label: LABELS.addServer,
      icon: AddIcon,
      group: 'fleet',
      component: ServerForm,
    },
    {
      id: 'dashboard',
      label: LABELS.dashboard,
      icon: HomeIcon,
      group: 'server',
      component: DashboardPage,
    },
    {
      id: 'sites',
      label: LABELS.sites,
      icon: GlobeIcon,
      group: 'hosting',
      component: SitesPage,
    },
    {
      id: 'database',
      label: LABELS.database,
      icon: DatabaseIcon,
      group: 'hosting',
      component: DatabasePage,
    },
    {
      id: 'security',
      label: LABELS.security,
      icon: ShieldIcon,
      group: 'watch',
      component: SecurityPage,
    },
    {
      id: 'logs',
      label: LABELS.logs,
      icon: FileIcon,
      group: 'watch',
      component: LogsPage,
    },
    {
      id: 'processes',
      label: LABELS.processes,
      icon: ChartIcon,
      group: 'watch',
      component: ProcessesPage,
    },
    {
      id: 'schedule',
      label: LABELS.schedule,
      icon: ClockIcon,
      group: 'ops',
      component: SchedulePage,
    },
    {
      id: 'backups',
      label: LABELS.backups,
      icon: SaveIcon,
      group: 'ops',
      component: BackupsPage,
    },
    {
      id: 'settings',
      label: LABELS.settings,
      icon: GearIcon,
      group: 'ops',
      component: SettingsPage,
    },
  ].map(Object.freeze),
);

const BY_ID = new Map(PAGES.map((p) => [p.id, p]));
const SERVER_GROUPS = new Set(NAV_GROUPS.filter((g) => g.server).map((g) => g.id));

// The page of an id, or undefined for an id that names none.
export function pageOf(id) {
  return BY_ID.get(id);
}

// The pages of one server, shown only while a server is active.
export const SERVER_PAGES = Object.freeze(
  PAGES.filter((p) => SERVER_GROUPS.has(p.group)).map((p) => p.id),
);

export function isServerPage(id) {
  return SERVER_PAGES.includes(id);
}

function groupsOf(server) {
  return NAV_GROUPS.filter((g) => g.server === server).map((g) =>
    Object.freeze({ ...g, pages: PAGES.filter((p) => p.group === g.id) }),
  );
}

// The navigation on a server page and elsewhere: its groups, each with its
// pages in order.
export const SERVER_NAV = Object.freeze(groupsOf(true));
export const FLEET_NAV = Object.freeze(groupsOf(false));

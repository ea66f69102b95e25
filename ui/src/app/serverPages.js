// The component of each server page id.
import { BackupsPage } from '../pages/BackupsPage.jsx';
import { DashboardPage } from '../pages/DashboardPage.jsx';
import { DatabasePage } from '../pages/DatabasePage.jsx';
import { LogsPage } from '../pages/LogsPage.jsx';
import { ProcessesPage } from '../pages/ProcessesPage.jsx';
import { SchedulePage } from '../pages/SchedulePage.jsx';
import { SecurityPage } from '../pages/SecurityPage.jsx';
import { SettingsPage } from '../pages/SettingsPage.jsx';
import { SitesPage } from '../pages/SitesPage.jsx';

export const SERVER_PAGE_COMPONENTS = {
  dashboard: DashboardPage,
  sites: SitesPage,
  database: DatabasePage,
  security: SecurityPage,
  logs: LogsPage,
  processes: ProcessesPage,
  schedule: SchedulePage,
  backups: BackupsPage,
  settings: SettingsPage,
};

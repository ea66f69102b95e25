import { TEXTS } from '../shared/index.js';
import { PagePlaceholder } from './PagePlaceholder.jsx';

export function DashboardPage({ profile }) {
  return <PagePlaceholder title={TEXTS.statusTitle} desc={TEXTS.statusDesc} profile={profile} />;
}

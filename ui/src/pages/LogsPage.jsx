import { TEXTS } from '../shared/index.js';
import { PagePlaceholder } from './PagePlaceholder.jsx';

export function LogsPage({ profile }) {
  return <PagePlaceholder title={TEXTS.logsTitle} desc={TEXTS.logsDesc} profile={profile} />;
}

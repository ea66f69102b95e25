import { TEXTS } from '../shared/index.js';
import { PagePlaceholder } from './PagePlaceholder.jsx';

export function ProcessesPage({ profile }) {
  return <PagePlaceholder title={TEXTS.processesTitle} desc={TEXTS.processesDesc} profile={profile} />;
}

import { TEXTS } from '../shared/index.js';
import { PagePlaceholder } from './PagePlaceholder.jsx';

export function SitesPage({ profile }) {
  return <PagePlaceholder title={TEXTS.sitesTitle} desc={TEXTS.sitesDesc} profile={profile} />;
}

import { TEXTS } from '../shared/index.js';
import { PagePlaceholder } from './PagePlaceholder.jsx';

export function SecurityPage({ profile }) {
  return <PagePlaceholder title={TEXTS.securityTitle} desc={TEXTS.securityDesc} profile={profile} />;
}

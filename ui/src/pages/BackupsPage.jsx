import { TEXTS } from '../shared/index.js';
import { PagePlaceholder } from './PagePlaceholder.jsx';

export function BackupsPage({ profile }) {
  return <PagePlaceholder title={TEXTS.backupsTitle} desc={TEXTS.backupsDesc} profile={profile} />;
}

import { TEXTS } from '../shared/index.js';
import { PagePlaceholder } from './PagePlaceholder.jsx';

export function DatabasePage({ profile }) {
  return <PagePlaceholder title={TEXTS.databaseTitle} desc={TEXTS.databaseDesc} profile={profile} />;
}

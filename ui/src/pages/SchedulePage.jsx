import { TEXTS } from '../shared/index.js';
import { PagePlaceholder } from './PagePlaceholder.jsx';

export function SchedulePage({ profile }) {
  return <PagePlaceholder title={TEXTS.scheduleTitle} desc={TEXTS.scheduleDesc} profile={profile} />;
}

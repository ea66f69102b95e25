import { TEXTS } from '../shared/index.js';
import { PagePlaceholder } from './PagePlaceholder.jsx';

export function SettingsPage({ profile }) {
  return <PagePlaceholder title={TEXTS.settingsTitle} desc={TEXTS.settingsDesc} profile={profile} />;
}

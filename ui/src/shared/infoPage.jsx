// A server page that shows what one read gave (`read`, from useServerRead):
// its head with the 새로고침 button (which reads again, or runs `onRefresh`),
// then the error panel when the read failed, else the page's panels.
import { PageHead, RefreshButton } from './page.jsx';
import { ErrorPanel } from './widgets.jsx';

export function InfoPage({ title, desc, profile, read, onRefresh = read.reload, children }) {
  return (
    <>
      <PageHead title={title} desc={desc} profile={profile}>
        <RefreshButton onClick={onRefresh} disabled={read.loading} />
      </PageHead>
      {read.error ? <ErrorPanel err={read.error} /> : children}
    </>
  );
}

// The top bar: back button and title on the left; theme, server chooser,
// the active server's state and the fleet refresh on the right.
import { memo } from 'preact/compat';
import { LABELS, StateBadge, ThemeToggle } from '../shared/index.js';
import { isServerPage, pageOf } from './pages.js';

// The chooser's entries, drawn again only when the list changes (not for
// every status that comes in).
const ServerOptions = memo(function ServerOptions({ profiles }) {
  return (
    <>
      {profiles.map((p) => (
        <option key={p.id} value={p.id}>
          {p.label}
        </option>
      ))}
    </>
  );
});

function titleOf(page, editing) {
  if (page === 'server-form' && editing) return LABELS.editServer;
  return pageOf(page)?.label ?? '';
}

export function Topbar({
  page,
  editing,
  profiles,
  active,
  activeStatus,
  theme,
  bulkBusy,
  onToggleTheme,
  onHome,
  onChoose,
  onRefresh,
}) {
  const activeListed = active && profiles.some((p) => p.id === active.id);
  return (
    <header class="topbar">
      <div class="topbar-left">
        {isServerPage(page) ? (
          <button type="button" class="btn btn-ghost btn-sm topbar-back" onClick={onHome}>
            {LABELS.backToMain}
          </button>
        ) : null}
        <div class="topbar-title">{titleOf(page, editing)}</div>
      </div>
      <div class="topbar-right">
        <ThemeToggle theme={theme} onToggle={onToggleTheme} />
        <div class="topbar-server">
          <select
            class="form-select topbar-select"
            aria-label="서버 선택"
            value={activeListed ? active.id : ''}
            onChange={(e) => {
              const id = e.currentTarget.value;
              if (id) onChoose(id);
            }}
          >
            <option value="" disabled>
              서버 선택
            </option>
            <ServerOptions profiles={profiles} />
          </select>
          {active && activeStatus ? <StateBadge state={activeStatus.state} /> : null}
        </div>
        <button type="button" class="btn btn-ghost btn-sm" disabled={bulkBusy} onClick={onRefresh}>
          새로고침
        </button>
      </div>
    </header>
  );
}

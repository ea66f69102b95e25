// The structure every page is built of: its head, tabs, section heads and
// status bar items.

// The head of a page: heading, description (after the server's label on a
// server page) and the page's own buttons on the right.
export function PageHead({ title, desc, profile, children }) {
  return (
    <div class="page-head">
      <div>
        <h1>{title}</h1>
        <p>
          {profile ? (
            <>
              {profile.label} · {desc}
            </>
          ) : (
            desc
          )}
        </p>
      </div>
      {children}
    </div>
  );
}

export function RefreshButton({ onClick, disabled, small = false }) {
  return (
    <button
      type="button"
      class={small ? 'btn btn-ghost btn-sm' : 'btn btn-ghost'}
      disabled={disabled}
      onClick={onClick}
    >
      새로고침
    </button>
  );
}

// A panel's heading with a muted count badge (when given; "-" when `failed`,
// the read it counts having failed) and a note under it (when given).
export function SectionHead({ title, count, failed = false, note }) {
  return (
    <>
      <div class="section-head" style={note ? { marginBottom: '4px' } : undefined}>
        <h2>{title}</h2>
        {count === undefined ? null : <span class="badge muted">{failed ? '-' : count}</span>}
      </div>
      {note ? (
        <p class="panel-note" style={{ marginTop: 0, marginBottom: '12px' }}>
          {note}
        </p>
      ) : null}
    </>
  );
}

function PageTab({ group, tab, current, onShow }) {
  const active = tab.id === current;
  return (
    <div class="ptab-wrap">
      <button
        type="button"
        role="tab"
        id={`${group}-tab-${tab.id}`}
        aria-selected={active}
        aria-controls={`${group}-tab-body`}
        class={active ? 'ptab-btn active' : 'ptab-btn'}
        onClick={() => onShow(tab.id)}
      >
        {tab.label}
      </button>
    </div>
  );
}

// A page's tab bar (`label` names it) over the current tab's body. `tabs`
// holds groups of tabs {id, label} with a separator between groups; `group`
// names the ids ("<group>-tab-<id>", the body "<group>-tab-body").
export function PageTabs({ group, label, tabs, current, onShow, children }) {
  const buttons = tabs.flatMap((list, g) => [
    ...(g > 0 ? [<span key={`sep-${g}`} class="nav-sep" aria-hidden="true" />] : []),
    ...list.map((tab) => (
      <PageTab key={tab.id} group={group} tab={tab} current={current} onShow={onShow} />
    )),
  ]);
  return (
    <>
      <div class="ptabs" role="tablist" aria-label={label}>
        {buttons}
      </div>
      <div
        class="ptab-body"
        role="tabpanel"
        id={`${group}-tab-body`}
        aria-labelledby={`${group}-tab-${current}`}
      >
        {children}
      </div>
    </>
  );
}

// One key and value of a status bar; "-" for the value when `failed`, the
// read it comes from having failed.
export function StatItem({ k, tone, mono, failed = false, children }) {
  let cls = 'statbar-val';
  if (mono) cls += ' statbar-val-mono';
  if (tone) cls += ` tone-${tone}`;
  return (
    <div class="statbar-item">
      <span class="statbar-key">{k}</span>
      <span class={cls}>{failed ? '-' : children}</span>
    </div>
  );
}

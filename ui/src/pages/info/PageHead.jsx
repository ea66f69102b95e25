// The head of a server page: heading, the server's label with the page's
// description, and the page's own buttons on the right.
export function PageHead({ title, desc, profile, children }) {
  return (
    <div class="page-head">
      <div>
        <h1>{title}</h1>
        <p>
          {profile?.label} · {desc}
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

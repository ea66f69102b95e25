// Stand-in body of a server page whose own view is not built yet.
export function PagePlaceholder({ title, desc, profile }) {
  return (
    <>
      <div class="page-head">
        <div>
          <h1>{title}</h1>
          <p>
            {profile?.label} · {desc}
          </p>
        </div>
      </div>
      <div class="empty-state">이 화면은 준비 중입니다.</div>
    </>
  );
}

// The frame: sidebar, top bar and the page area, with the navigation, the
// fleet page's actions and the bulk whitelist dialog. The toast and the
// confirmation dialog come from the providers around it.
import { useEffect, useRef, useState } from 'preact/hooks';
import { api } from '../api.js';
import { asker, changer, useConfirm, useToast } from '../shared/index.js';
import { useTheme } from '../theme.js';
import { BulkWhitelistDialog } from './BulkWhitelistDialog.jsx';
import { PageBoundary } from './PageBoundary.jsx';
import { isServerPage, pageOf } from './pages.js';
import { Sidebar } from './Sidebar.jsx';
import { Topbar } from './Topbar.jsx';
import { useFleet } from './useFleet.js';

// Who the page area shows: the page, and the server it is about (the active
// one on a server page, the edited one in the form). Its frame is keyed by
// this, so that no page state, nor a page's failure, carries over from one
// page or server to another.
function frameKey(page, active, editing) {
  if (isServerPage(page)) return `${page}:${active?.id ?? ''}`;
  if (page === 'server-form') return `${page}:${editing?.id ?? ''}`;
  return page;
}

export function Shell() {
  const showToast = useToast();
  const ask = asker(useConfirm());
  const change = changer(showToast);
  const [theme, toggleTheme] = useTheme();
  const { profiles, active, statuses, reload, pollAll, pollOne, openProfile } = useFleet(showToast);
  const [page, setPage] = useState('fleet');
  const [selected, setSelected] = useState([]);
  const [editing, setEditing] = useState(null);
  const [bulkBusy, setBulkBusy] = useState(false);
  const [bulkOpen, setBulkOpen] = useState(false);
  const pageArea = useRef(null);

  const open = async (id, nextPage) => {
    if ((await openProfile(id)) && nextPage) setPage(nextPage);
  };

  const goHome = () => {
    setEditing(null);
    setPage('fleet');
  };

  const openForm = (profile) => {
    setEditing(profile ?? null);
    setPage('server-form');
  };

  // The sidebar's items: the fleet's goes home, the form's opens a new server.
  const navigate = (id) => {
    if (id === 'fleet') goHome();
    else if (id === 'server-form') openForm(null);
    else setPage(id);
  };

  // Every page starts at its top, whatever the one before was scrolled to.
  const shownId = isServerPage(page) ? active?.id : null;
  useEffect(() => {
    if (pageArea.current) pageArea.current.scrollTop = 0;
  }, [page, shownId, editing]);

  const toggleSelect = (id) =>
    setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));

  const askDelete = (profile) =>
    ask({ title: '서버 삭제', body: `"${profile.label}" 프로필과 키체인 토큰을 삭제합니다.` }, () =>
      change(
        () => api.deleteProfile(profile.id),
        '삭제했습니다',
        async () => {
          setSelected((s) => s.filter((x) => x !== profile.id));
          await reload();
        },
      ),
    );

  const openBulk = () => {
    if (selected.length === 0) showToast('서버를 선택하세요', 'info');
    else setBulkOpen(true);
  };

  const onSaved = async () => {
    showToast('저장했습니다', 'ok');
    await reload();
    goHome();
    pollAll();
  };

  const Page = pageOf(page).component;
  let content;
  if (page === 'fleet') {
    content = (
      <Page
        profiles={profiles}
        statuses={statuses}
        activeId={active?.id ?? null}
        selected={selected}
        onToggleSelect={toggleSelect}
        onOpen={(id) => open(id, 'dashboard')}
        onEdit={(p) => openForm(p)}
        onDelete={askDelete}
        onBulk={openBulk}
        onAdd={() => openForm(null)}
      />
    );
  } else if (page === 'server-form') {
    content = <Page initial={editing} onCancel={goHome} onSaved={onSaved} />;
  } else if (isServerPage(page) && active) {
    content = (
      <Page profile={active} status={statuses[active.id]} onRefresh={() => pollOne(active.id)} />
    );
  } else {
    content = (
      <div class="empty-state">
        서버를 선택하세요. 메인에서 「열기」로 서버에 들어가거나 상단에서 서버를 고릅니다.
      </div>
    );
  }

  return (
    <div class="app-shell">
      <Sidebar page={page} active={active} editing={editing} onPage={navigate} />
      <div class="main-area">
        <Topbar
          page={page}
          editing={editing}
          profiles={profiles}
          active={active}
          activeStatus={active ? statuses[active.id] : undefined}
          theme={theme}
          bulkBusy={bulkBusy}
          onToggleTheme={toggleTheme}
          onHome={goHome}
          onChoose={(id) => open(id, isServerPage(page) ? page : undefined)}
          onRefresh={pollAll}
        />
        <main class="page-content" ref={pageArea}>
          <PageBoundary
            key={frameKey(page, active, editing)}
            onHome={page === 'fleet' ? undefined : goHome}
          >
            {content}
          </PageBoundary>
        </main>
      </div>
      {bulkOpen ? (
        <BulkWhitelistDialog
          ids={selected}
          servers={profiles.filter((p) => selected.includes(p.id))}
          startIp={statuses[selected[0]]?.selfIp ?? ''}
          busy={bulkBusy}
          onBusy={setBulkBusy}
          onClose={() => setBulkOpen(false)}
        />
      ) : null}
    </div>
  );
}

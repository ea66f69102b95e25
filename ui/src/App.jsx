// The root component: shared state, layout, navigation, toasts and the
// confirmation dialog. Every action that the frame and the fleet page take
// is an operation here.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { api, listen } from './api.js';
import { BulkWhitelistDialog } from './app/BulkWhitelistDialog.jsx';
import { BULK_NOTE, bulkSummary } from './app/bulk.js';
import { isServerPage } from './app/pages.js';
import { SERVER_PAGE_COMPONENTS } from './app/serverPages.js';
import { Sidebar } from './app/Sidebar.jsx';
import { statusBatcher, statusMapOf, withStatus } from './app/statuses.js';
import { Topbar } from './app/Topbar.jsx';
import { FleetPage } from './pages/FleetPage.jsx';
import { ServerForm } from './pages/ServerForm.jsx';
import { asker, changer, errorText, Modal, Toast } from './shared/index.js';
import { useTheme } from './theme.js';

const PAGES_WITH_CONFIRM = new Set(['security', 'processes', 'backups']);

function ServerPage({ page, profile, status, showToast, setConfirm, onRefresh }) {
  const Page = SERVER_PAGE_COMPONENTS[page];
  const props = { profile };
  if (page === 'dashboard') {
    props.status = status;
    props.onRefresh = onRefresh;
  } else {
    props.onToast = showToast;
  }
  if (PAGES_WITH_CONFIRM.has(page)) props.onConfirm = (c) => setConfirm(c ?? null);
  if (page === 'security') props.selfIp = status?.selfIp ?? undefined;
  return <Page {...props} />;
}

export function App() {
  const [theme, toggleTheme] = useTheme();
  const [page, setPage] = useState('fleet');
  const [profiles, setProfiles] = useState([]);
  const [active, setActiveProfile] = useState(null);
  const [statuses, setStatuses] = useState({});
  const [selected, setSelected] = useState([]);
  const [editing, setEditing] = useState(null);
  const [toast, setToast] = useState(null);
  const [bulkBusy, setBulkBusy] = useState(false);
  const [bulkOpen, setBulkOpen] = useState(false);
  const [bulkIp, setBulkIp] = useState('');
  const [confirm, setConfirm] = useState(null);
  const toastSeq = useRef(0);
  const pageArea = useRef(null);

  const showToast = useCallback((message, kind = 'info') => {
    toastSeq.current += 1;
    setToast({ message, kind, id: toastSeq.current });
  }, []);

  const statusEvents = useMemo(() => statusBatcher(setStatuses), []);
  const replaceStatuses = useCallback(
    (list) => {
      statusEvents.flush();
      setStatuses(statusMapOf(list));
    },
    [statusEvents],
  );

  const reload = useCallback(async () => {
    try {
      const [list, act, stats] = await Promise.all([
        api.listProfiles(),
        api.getActive(),
        api.fleetStatuses(),
      ]);
      setProfiles(Array.isArray(list) ? list : []);
      setActiveProfile(act ?? null);
      replaceStatuses(stats);
    } catch (e) {
      showToast(errorText(e), 'bad');
    }
  }, [replaceStatuses, showToast]);

  const pollAll = useCallback(async () => {
    try {
      replaceStatuses(await api.pollFleet());
    } catch (e) {
      showToast(errorText(e), 'bad');
      return;
    }
    await reload();
  }, [reload, replaceStatuses, showToast]);

  const pollOne = useCallback(
    (id) =>
      api.pollProfile(id).then(
        (status) => {
          statusEvents.flush();
          setStatuses((m) => withStatus(m, id, status));
        },
        () => {},
      ),
    [statusEvents],
  );

  const openProfile = useCallback(
    async (id, nextPage) => {
      try {
        await api.setActive(id);
        setActiveProfile((await api.getActive()) ?? null);
      } catch (e) {
        showToast(errorText(e), 'bad');
        return;
      }
      pollOne(id);
      if (nextPage) setPage(nextPage);
    },
    [pollOne, showToast],
  );

  const goHome = useCallback(() => {
    setEditing(null);
    setPage('fleet');
  }, []);

  const openForm = useCallback((profile) => {
    setEditing(profile ?? null);
    setPage('server-form');
  }, []);

  // Start: read the lists, then poll every server (which reads them again).
  useEffect(() => {
    let unsubscribe = null;
    let gone = false;
    listen('fleet-status', (event) => statusEvents.add(event?.payload)).then(
      (stop) => {
        if (gone) stop();
        else unsubscribe = stop;
      },
      (e) => showToast(errorText(e), 'bad'),
    );
    reload().then(pollAll);
    return () => {
      gone = true;
      unsubscribe?.();
      statusEvents.cancel();
    };
  }, [pollAll, reload, showToast, statusEvents]);

  // Every page starts at its top, whatever the one before was scrolled to.
  const shownId = isServerPage(page) ? active?.id : null;
  useEffect(() => {
    if (pageArea.current) pageArea.current.scrollTop = 0;
  }, [page, shownId, editing]);

  const toggleSelect = (id) =>
    setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));

  const ask = asker((c) => setConfirm(c ?? null));
  const change = changer(showToast);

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
    if (selected.length === 0) {
      showToast('서버를 선택하세요', 'info');
      return;
    }
    setBulkIp(statuses[selected[0]]?.selfIp ?? '');
    setBulkOpen(true);
  };

  const sendBulk = async () => {
    setBulkBusy(true);
    try {
      const ip = bulkIp.trim();
      const reply = await api.bulkWhitelistAdd(
        [...selected],
        ip === '' ? undefined : ip,
        BULK_NOTE,
      );
      const { message, kind } = bulkSummary(reply);
      showToast(message, kind);
      setBulkOpen(false);
    } catch (e) {
      showToast(errorText(e), 'bad');
    } finally {
      setBulkBusy(false);
    }
  };

  const onSaved = async () => {
    showToast('저장했습니다', 'ok');
    await reload();
    goHome();
    pollAll();
  };

  let content;
  if (page === 'fleet') {
    content = (
      <FleetPage
        profiles={profiles}
        statuses={statuses}
        activeId={active?.id ?? null}
        selected={selected}
        onToggleSelect={toggleSelect}
        onOpen={(id) => openProfile(id, 'dashboard')}
        onEdit={(p) => openForm(p)}
        onDelete={askDelete}
        onBulk={openBulk}
        onAdd={() => openForm(null)}
      />
    );
  } else if (page === 'server-form') {
    content = (
      <ServerForm
        key={editing ? `edit:${editing.id}` : 'new'}
        initial={editing}
        onCancel={goHome}
        onSaved={onSaved}
        onError={(text) => showToast(text, 'bad')}
        onInfo={(text) => showToast(text, 'ok')}
      />
    );
  } else if (isServerPage(page) && active) {
    content = (
      <ServerPage
        key={`${active.id}:${page}`}
        page={page}
        profile={active}
        status={statuses[active.id]}
        showToast={showToast}
        setConfirm={setConfirm}
        onRefresh={() => pollOne(active.id)}
      />
    );
  } else {
    content = (
      <div class="empty-state">
        서버를 선택하세요. 메인에서 「열기」로 서버에 들어가거나 상단에서 서버를 고릅니다.
      </div>
    );
  }

  const selectedServers = profiles.filter((p) => selected.includes(p.id));

  return (
    <div class="app-shell">
      <Sidebar
        page={page}
        active={active}
        editing={editing}
        onPage={setPage}
        onHome={goHome}
        onAdd={() => openForm(null)}
      />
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
          onChoose={(id) => openProfile(id, isServerPage(page) ? page : undefined)}
          onRefresh={pollAll}
        />
        <main class="page-content" ref={pageArea}>
          {content}
        </main>
      </div>
      {toast ? (
        <Toast
          key={toast.id}
          message={toast.message}
          kind={toast.kind}
          onDone={() => setToast(null)}
        />
      ) : null}
      <BulkWhitelistDialog
        open={bulkOpen}
        servers={selectedServers}
        count={selected.length}
        ip={bulkIp}
        busy={bulkBusy}
        onIp={setBulkIp}
        onClose={() => setBulkOpen(false)}
        onSend={sendBulk}
      />
      <Modal
        open={Boolean(confirm)}
        title={confirm?.title}
        onClose={() => setConfirm(null)}
        footer={
          <>
            <button type="button" class="btn btn-ghost" onClick={() => setConfirm(null)}>
              취소
            </button>
            <button type="button" class="btn btn-danger" onClick={() => confirm?.onYes?.()}>
              확인
            </button>
          </>
        }
      >
        <p>{confirm?.body}</p>
      </Modal>
    </div>
  );
}

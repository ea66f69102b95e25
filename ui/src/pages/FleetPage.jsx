// The fleet page: one card per registered server with its connection state.
// A card is drawn again only when its own profile, status, activity or
// selection changes: a poll over a large fleet changes a few statuses at a
// time, and redrawing every card for each of them would keep the page busy.
import { memo } from 'preact/compat';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { PageHead, StateBadge, TEXTS } from '../shared/index.js';

const TRUST_TEXT = {
  AcceptInvalid: TEXTS.trustAccept,
  Pinned: TEXTS.trustPinned,
};

const stop = (e) => e.stopPropagation();

const FleetCard = memo(function FleetCard({
  profile,
  status,
  active,
  selected,
  onToggleSelect,
  onOpen,
  onEdit,
  onDelete,
}) {
  const tags = Array.isArray(profile.tags) ? profile.tags : [];
  return (
    <div class={active ? 'fleet-card active' : 'fleet-card'} onDblClick={() => onOpen(profile.id)}>
      <div class="fleet-card-head">
        <label class="check" onClick={stop} onDblClick={stop}>
          <input
            type="checkbox"
            checked={selected}
            aria-label={`${profile.label} 선택`}
            onChange={() => onToggleSelect(profile.id)}
          />
        </label>
        <span class="fleet-card-title" title={profile.label}>
          {profile.label}
        </span>
        <StateBadge state={status?.state ?? 'Disconnected'} />
      </div>
      <div class="fleet-meta">
        <span class="font-mono">
          {profile.host}:{profile.port}
        </span>{' '}
        {profile.useTls ? 'TLS' : 'WS'} · {TRUST_TEXT[profile.trustMode] ?? TEXTS.trustStrict}
      </div>
      {tags.length > 0 ? (
        <div class="fleet-tags">
          {tags.map((t) => (
            <span class="tag-chip" key={t}>
              {t}
            </span>
          ))}
        </div>
      ) : null}
      <div class="fleet-row">
        <span>버전</span>
        <span>{status?.version ?? '-'}</span>
      </div>
      <div class="fleet-row">
        <span>내 IP</span>
        <span class="font-mono">{status?.selfIp ?? '-'}</span>
      </div>
      {status?.error ? <p class="error-text">{status.error}</p> : null}
      <div class="fleet-actions" onDblClick={stop}>
        <button type="button" class="btn btn-primary btn-sm" onClick={() => onOpen(profile.id)}>
          열기
        </button>
        <button type="button" class="btn btn-ghost btn-sm" onClick={() => onEdit(profile)}>
          편집
        </button>
        <button type="button" class="btn btn-danger btn-sm" onClick={() => onDelete(profile)}>
          삭제
        </button>
      </div>
    </div>
  );
});

// How many cards are drawn: a few screens' worth at once, then more after
// each drawing, until every one is there. Thousands of cards drawn in one go
// would hold the page (a click, a reply from the program) for seconds.
const FIRST_CARDS = 60;
const MORE_CARDS = 100;

function useCardsDrawn(total) {
  const [drawn, setDrawn] = useState(FIRST_CARDS);
  useEffect(() => {
    if (drawn >= total) return undefined;
    const timer = setTimeout(() => setDrawn((n) => n + MORE_CARDS), 0);
    return () => clearTimeout(timer);
  }, [drawn, total]);
  return Math.min(drawn, total);
}

// Handlers that stay the same object from one drawing to the next and call
// whatever the page was last given, so that the cards' props stay equal.
function useSteadyHandlers(handlers) {
  const latest = useRef(handlers);
  latest.current = handlers;
  return useMemo(
    () => ({
      onToggleSelect: (id) => latest.current.onToggleSelect(id),
      onOpen: (id) => latest.current.onOpen(id),
      onEdit: (profile) => latest.current.onEdit(profile),
      onDelete: (profile) => latest.current.onDelete(profile),
    }),
    [],
  );
}

export function FleetPage({
  profiles,
  statuses,
  activeId,
  selected,
  onToggleSelect,
  onOpen,
  onEdit,
  onDelete,
  onBulk,
  onAdd,
}) {
  const handlers = useSteadyHandlers({ onToggleSelect, onOpen, onEdit, onDelete });
  const chosen = useMemo(() => new Set(selected), [selected]);
  const drawn = useCardsDrawn(profiles.length);
  return (
    <>
      <PageHead title={TEXTS.fleetTitle} desc={TEXTS.fleetDesc}>
        <div class="toolbar">
          <button type="button" class="btn btn-ghost" onClick={onBulk}>
            선택 {selected.length}대에 내 IP 허용
          </button>
          <button type="button" class="btn btn-primary" onClick={onAdd}>
            서버 추가
          </button>
        </div>
      </PageHead>
      {profiles.length === 0 ? (
        <div class="empty-state">
          등록된 서버가 없습니다. 패널에서 데스크탑 토큰을 발급한 뒤 서버를 추가하세요.
        </div>
      ) : (
        <div class="fleet-grid">
          {profiles.slice(0, drawn).map((p) => (
            <FleetCard
              key={p.id}
              profile={p}
              status={statuses[p.id]}
              active={p.id === activeId}
              selected={chosen.has(p.id)}
              {...handlers}
            />
          ))}
        </div>
      )}
    </>
  );
}

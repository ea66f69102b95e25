// Small display widgets shared by the frame and the pages. They call nothing
// in the backend and keep no state beyond their own display.
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { MoonIcon, SunIcon } from './icons.jsx';
import { errorText } from './format.js';

export const TOAST_MS = 3200;

// Mount a new Toast (a new `key`) for every toast shown: its count starts over.
export function Toast({ message, kind = 'info', onDone, durationMs = TOAST_MS }) {
  const done = useRef(onDone);
  done.current = onDone;
  useEffect(() => {
    if (!message) return undefined;
    const timer = setTimeout(() => done.current?.(), durationMs);
    return () => clearTimeout(timer);
  }, [message, kind, durationMs]);
  if (!message) return null;
  return (
    <div class={`toast toast-${kind}`} role="status" aria-live="polite">
      {message}
    </div>
  );
}

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex^="-"])';

export function Modal({ open, title, children, onClose, footer }) {
  const dialog = useRef(null);
  const close = useRef(onClose);
  close.current = onClose;

  // The focus moves in and back in the same update that opens or closes the
  // dialog, before anything that the closing starts (a change, its toast, a
  // scroll) can come between.
  useLayoutEffect(() => {
    if (!open) return undefined;
    const before = document.activeElement;
    dialog.current?.querySelector(FOCUSABLE)?.focus();
    const onKey = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        close.current?.();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      // Give the focus back to where it was before the dialog opened.
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    };
  }, [open]);

  if (!open) return null;
  return (
    <div
      class="modal-overlay"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose?.();
      }}
    >
      <div class="modal" role="dialog" aria-modal="true" aria-labelledby="modal-title" ref={dialog}>
        <div class="modal-head">
          <h3 id="modal-title">{title}</h3>
          <button type="button" class="icon-btn" aria-label="닫기" onClick={() => onClose?.()}>
            ×
          </button>
        </div>
        <div class="modal-body">{children}</div>
        {footer ? <div class="modal-foot">{footer}</div> : null}
      </div>
    </div>
  );
}

const STATE_LOOK = {
  Connected: ['success', '연결됨'],
  Reconnecting: ['warning', '재연결 중'],
  Error: ['danger', '오류'],
};

export function StateBadge({ state }) {
  const [tone, text] = STATE_LOOK[state] ?? ['muted', '끊김'];
  return <span class={`badge ${tone}`}>{text}</span>;
}

export function ThemeToggle({ theme, onToggle }) {
  const dark = theme !== 'light';
  return (
    <button
      type="button"
      class="icon-btn"
      aria-label={dark ? '라이트 테마로 전환' : '다크 테마로 전환'}
      title={dark ? '라이트 테마' : '다크 테마'}
      onClick={onToggle}
    >
      {dark ? <SunIcon size={18} /> : <MoonIcon size={18} />}
    </button>
  );
}

export function SidebarItem({ active, onClick, icon, children }) {
  return (
    <button
      type="button"
      class={active ? 'nav-item active' : 'nav-item'}
      aria-current={active ? 'page' : undefined}
      onClick={onClick}
    >
      {icon}
      <span>{children}</span>
    </button>
  );
}

export function ErrorPanel({ err, scopes }) {
  const list = Array.isArray(scopes) ? scopes : [];
  return (
    <div class="panel">
      <p class="error-text">{errorText(err)}</p>
      {list.length > 0 ? (
        <>
          <p class="panel-note" style={{ marginTop: 0 }}>
            이 화면은 다음 토큰 권한 중 하나가 필요합니다. 패널에서 토큰 권한을 확인하세요.
          </p>
          <ul class="scope-list">
            {list.map((s) => (
              <li key={s}>
                <code>{s}</code>
              </li>
            ))}
          </ul>
        </>
      ) : null}
    </div>
  );
}

const KIND_LOOK = {
  site: ['info', '사이트'],
  db: ['success', 'DB'],
  cron: ['muted', 'Cron'],
};

export function KindBadge({ kind }) {
  const [tone, text] = KIND_LOOK[kind] ?? ['muted', kind];
  return <span class={`badge ${tone}`}>{text}</span>;
}

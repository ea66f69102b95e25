// The toast and the confirmation dialog, held at the root and handed to every
// page through context: `useToast()` gives showToast(message, kind = "info"),
// `useConfirm()` gives onConfirm({title, body, onYes}), which opens the
// dialog, and onConfirm(), which closes it. Both functions keep their
// identity for the life of the page, so they may sit in effect dependencies.
import { createContext } from 'preact';
import { useCallback, useContext, useRef, useState } from 'preact/hooks';
import { Modal, Toast } from './widgets.jsx';

const ToastContext = createContext(null);
const ConfirmContext = createContext(null);

export const useToast = () => useContext(ToastContext);
export const useConfirm = () => useContext(ConfirmContext);

// One toast at a time: a new one replaces the one shown and gets its own
// full display time.
export function ToastProvider({ children }) {
  const [toast, setToast] = useState(null);
  const seq = useRef(0);
  const showToast = useCallback((message, kind = 'info') => {
    seq.current += 1;
    setToast({ message, kind, id: seq.current });
  }, []);
  return (
    <ToastContext.Provider value={showToast}>
      {children}
      {toast ? (
        <Toast
          key={toast.id}
          message={toast.message}
          kind={toast.kind}
          onDone={() => setToast(null)}
        />
      ) : null}
    </ToastContext.Provider>
  );
}

// "확인" runs the dialog's onYes, which closes the dialog itself before its
// work; "취소", Escape, the overlay and "×" close it.
export function ConfirmProvider({ children }) {
  const [confirm, setConfirm] = useState(null);
  const onConfirm = useCallback((dialog) => setConfirm(dialog ?? null), []);
  const close = () => setConfirm(null);
  return (
    <ConfirmContext.Provider value={onConfirm}>
      {children}
      <Modal
        open={Boolean(confirm)}
        title={confirm?.title}
        onClose={close}
        footer={
          <>
            <button type="button" class="btn btn-ghost" onClick={close}>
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
    </ConfirmContext.Provider>
  );
}

// The state of one log tab, kept in a ref so that the tab's asynchronous
// loads always read the current values; every change renders the page.
import { useReducer, useRef } from 'preact/hooks';
import { errorText } from '../../shared/index.js';

export function useTabState(initial) {
  const ref = useRef(null);
  if (ref.current === null) ref.current = typeof initial === 'function' ? initial() : initial;
  const [, render] = useReducer((n) => n + 1, 0);
  const api = useRef(null);
  if (api.current === null) {
    api.current = {
      get: () => ref.current,
      set(patch) {
        const next = typeof patch === 'function' ? patch(ref.current) : patch;
        ref.current = { ...ref.current, ...next };
        render();
      },
    };
  }
  return [ref.current, api.current.set, api.current.get];
}

// One load of a tab: its flag `loading` is set while `work` runs and its
// text `error` cleared at the start; a failure sets the error to its text
// (with `failed`, more state) and tells it in a toast unless `quiet(text)`.
// The flag named by `lastFailed`, when given, stays set from a failure until
// a load succeeds (the tab's counts show "-" meanwhile).
export async function loadTab(set, onToast, work, options = {}) {
  const {
    loading = 'loading',
    error = 'error',
    lastFailed = null,
    failed = {},
    quiet = () => false,
  } = options;
  set({ [loading]: true, [error]: null });
  try {
    await work();
    if (lastFailed) set({ [lastFailed]: false });
  } catch (e) {
    const text = errorText(e);
    set({ [error]: text, ...(lastFailed ? { [lastFailed]: true } : {}), ...failed });
    if (!quiet(text)) onToast(text, 'bad');
  } finally {
    set({ [loading]: false });
  }
}

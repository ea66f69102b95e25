// How the pages read from a server: their state in a ref that every
// asynchronous load reads afresh (`useLiveState`), and one load of a part of
// that state (`runLoad`), with its loading flag, its error and its toast.
import { useReducer, useRef } from 'preact/hooks';
import { errorText } from './format.js';

// [state, set, get]: `set(patch)` (or `set(state => patch)`) merges a patch
// and renders; `get()` gives the current state, also inside a load that
// began several renders ago. `set` and `get` keep their identity.
export function useLiveState(initial) {
  const ref = useRef(null);
  if (ref.current === null) ref.current = typeof initial === 'function' ? initial() : initial;
  const [, render] = useReducer((n) => n + 1, 0);
  const handle = useRef(null);
  if (handle.current === null) {
    handle.current = {
      get: () => ref.current,
      set(patch) {
        const next = typeof patch === 'function' ? patch(ref.current) : patch;
        ref.current = { ...ref.current, ...next };
        render();
      },
    };
  }
  return [ref.current, handle.current.set, handle.current.get];
}

// One load: the flag named `loading` is set while `work()` runs and the text
// named `error` is cleared at the start. `work()` resolves to the state that
// its success sets (or to nothing, when it has set its state itself).
//
// A failure sets `error` to its text, and `failed` besides, and tells the
// text as a "bad" toast through `onToast` unless `quiet(text)`; without
// `onToast` a failure is only kept (its panel says it). The member named
// `failure`, when given, keeps the text from a failure until a load succeeds
// (null after it), so counts and tables drawn from the load never show a
// failed load as an empty server. While `current()` is false (a newer load
// of the same state has begun) this load writes nothing more.
export async function runLoad(set, work, options = {}) {
  const {
    onToast = null,
    quiet = () => false,
    loading = 'loading',
    error = 'error',
    failure = null,
    failed = {},
    current = () => true,
  } = options;
  set({ [loading]: true, [error]: null });
  try {
    const done = await work();
    if (current()) set({ ...done, ...(failure ? { [failure]: null } : {}) });
  } catch (e) {
    if (!current()) return;
    const text = errorText(e);
    set({ [error]: text, ...(failure ? { [failure]: text } : {}), ...failed });
    if (onToast && !quiet(text)) onToast(text, 'bad');
  } finally {
    if (current()) set({ [loading]: false });
  }
}

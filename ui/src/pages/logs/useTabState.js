// The state of one log tab, kept in a ref so that the tab's asynchronous
// loads always read the current values; every change renders the page.
import { useReducer, useRef } from 'preact/hooks';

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

// One read of a server page: runs when the page is created, whenever one of
// `on` changes, and on every reload; a failure keeps its text for the error
// panel and raises a toast. Only the newest read decides what is shown.
//
// `error` is the text of the last failed read and is cleared when the next
// read starts; `failure` holds it until a read succeeds, so that tables and
// counts drawn from the read never show a failed read as an empty server.
import { useCallback, useEffect, useRef } from 'preact/hooks';
import { useToast } from './feedback.jsx';
import { runLoad, useLiveState } from './load.js';

export function useServerRead(read, initial, on = []) {
  const onToast = useToast();
  const [state, set] = useLiveState(() => ({
    data: initial,
    loading: true,
    error: null,
    failure: null,
  }));
  const readRef = useRef(read);
  readRef.current = read;
  const reads = useRef(0);

  const reload = useCallback(async () => {
    const seq = ++reads.current;
    await runLoad(set, async () => ({ data: await readRef.current() }), {
      onToast,
      failure: 'failure',
      current: () => seq === reads.current,
    });
  }, [set, onToast]);

  const setData = useCallback(
    (next) => set((s) => ({ data: typeof next === 'function' ? next(s.data) : next })),
    [set],
  );

  const key = JSON.stringify(on);
  useEffect(() => {
    reload();
  }, [reload, key]);

  return { ...state, setData, reload };
}

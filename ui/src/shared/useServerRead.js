// One read of a server page: runs when the page is created, whenever one of
// `on` changes, and on every reload; a failure keeps its text for the error
// panel and raises a toast. Only the newest read decides what is shown.
//
// `error` is the text of the last failed read and is cleared when the next
// read starts; `failure` holds it until a read succeeds, so that tables and
// counts drawn from the read never show a failed read as an empty server.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from './format.js';

export function useServerRead(read, onToast, initial, on = []) {
  const [data, setData] = useState(initial);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState(null);
  const [failure, setFailure] = useState(null);
  const readRef = useRef(read);
  readRef.current = read;
  const toastRef = useRef(onToast);
  toastRef.current = onToast;
  const reads = useRef(0);

  const reload = useCallback(async () => {
    const seq = ++reads.current;
    const newest = () => seq === reads.current;
    setLoading(true);
    setError(null);
    try {
      const value = await readRef.current();
      if (!newest()) return;
      setData(value);
      setFailure(null);
    } catch (e) {
      if (!newest()) return;
      const text = errorText(e);
      setError(text);
      setFailure(text);
      toastRef.current?.(text, 'bad');
    } finally {
      if (newest()) setLoading(false);
    }
  }, []);

  const key = JSON.stringify(on);
  useEffect(() => {
    reload();
  }, [reload, key]);

  return { data, setData, loading, error, failure, reload };
}

// One read of a server page: runs when the page is created and on every
// reload; a failure keeps its text for the error panel and raises a toast.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../../shared/index.js';

export function useServerRead(read, onToast, initial) {
  const [data, setData] = useState(initial);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState(null);
  const readRef = useRef(read);
  readRef.current = read;
  const toastRef = useRef(onToast);
  toastRef.current = onToast;

  const reload = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      setData(await readRef.current());
    } catch (e) {
      const text = errorText(e);
      setError(text);
      toastRef.current?.(text, 'bad');
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    reload();
  }, [reload]);

  return { data, loading, error, reload };
}

// A row-log tab read in one call (journal, SSH, firewall, WAF) and paged on
// the page side. A failure, or a reply {ok: false, error}, empties the rows;
// a server without the operation gets the quiet panel and no toast.
import { useCallback } from 'preact/hooks';
import { api } from '../../api.js';
import { isUnavailable, replyFailure } from './rowLogs.js';
import { loadTab, useTabState } from './useTabState.js';

// `spec`: op (of the log domain), args(state), rows(reply), after(reply, rows)
// giving more state on success, and the tab's own start values.
export function useRowLogTab(profileId, onToast, spec) {
  const [state, set, get] = useTabState(() => ({
    rows: [],
    page: 1,
    loading: false,
    error: null,
    ...spec.initial,
  }));

  const load = useCallback(async () => {
    const work = async () => {
      const reply = await api.rpcCall(profileId, 'log', spec.op, spec.args(get()));
      const failure = replyFailure(reply);
      if (failure !== null) throw failure;
      const rows = spec.rows(reply);
      set({ rows, page: 1, ...(spec.after ? spec.after(reply, rows) : {}) });
    };
    await loadTab(set, onToast, work, { failed: { rows: [], page: 1 }, quiet: isUnavailable });
  }, [profileId, onToast, spec, get, set]);

  return { state, set, get, load, busy: state.loading };
}

// A row-log tab read in one call (journal, SSH, firewall, WAF) and paged on
// the page side. A failure, or a reply {ok: false, error}, empties the rows;
// a server without the operation gets the quiet panel and no toast.
import { useCallback } from 'preact/hooks';
import { api } from '../../api.js';
import { runLoad, useLiveState, useToast } from '../../shared/index.js';
import { isUnavailable, replyFailure } from './rowLogs.js';

// `spec`: op (of the log domain), args(state), rows(reply), after(reply, rows)
// giving more state on success, and the tab's own start values.
export function useRowLogTab(profileId, spec) {
  const onToast = useToast();
  const [state, set, get] = useLiveState(() => ({
    rows: [],
    page: 1,
    loading: false,
    error: null,
    failure: null,
    ...spec.initial,
  }));

  const load = useCallback(async () => {
    const work = async () => {
      const reply = await api.rpcCall(profileId, 'log', spec.op, spec.args(get()));
      const failure = replyFailure(reply);
      if (failure !== null) throw failure;
      const rows = spec.rows(reply);
      return { rows, page: 1, ...(spec.after ? spec.after(reply, rows) : {}) };
    };
    await runLoad(set, work, {
      onToast,
      failed: { rows: [], page: 1 },
      quiet: isUnavailable,
      failure: 'failure',
    });
  }, [profileId, onToast, spec, get, set]);

  return { state, set, get, load, busy: state.loading };
}

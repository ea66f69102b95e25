// The access or error log of one hosted site.
import { useCallback, useEffect } from 'preact/hooks';
import { api } from '../../api.js';
import { ErrorPanel, errorText } from '../../shared/index.js';
import {
  DEFAULT_LINES,
  hasSourceSites,
  LINE_CHOICES,
  linesNumber,
  logText,
  sitesFromSiteList,
  sitesFromSources,
} from './textLogs.js';
import { useTabState } from './useTabState.js';
import { Choice, LogView } from './widgets.jsx';

const TYPE_CHOICES = [
  { value: 'access', label: 'access' },
  { value: 'error', label: 'error' },
];

export function useSiteTab(profileId, onToast, shown) {
  const [state, set, get] = useTabState({
    sites: [],
    site: '',
    type: 'access',
    lines: DEFAULT_LINES,
    content: '',
    loading: false,
    error: null,
  });

  const takeSites = useCallback((sites) => {
    set({ sites, site: get().site || (sites.length > 0 ? String(sites[0].id) : '') });
  }, []);

  // Sites that the software tab's log.sources listed.
  const adoptSites = useCallback(
    (sites) => {
      if (sites.length > 0) takeSites(sites);
    },
    [takeSites],
  );

  const loadList = useCallback(async () => {
    try {
      const reply = await api.rpcCall(profileId, 'log', 'sources', {});
      if (hasSourceSites(reply)) {
        takeSites(sitesFromSources(reply));
        return;
      }
    } catch {
      // a server without log.sources lists its sites through site.list
    }
    try {
      takeSites(sitesFromSiteList(await api.rpcCall(profileId, 'site', 'list', {})));
    } catch (e) {
      set({ error: errorText(e) });
    }
  }, [profileId, takeSites]);

  const loadLog = useCallback(async () => {
    const { site, type, lines } = get();
    if (!site) {
      onToast('사이트를 선택하세요', 'info');
      return;
    }
    set({ loading: true, error: null });
    try {
      const args = { id: Number(site), type, lines: linesNumber(lines) };
      const reply = await api.rpcCall(profileId, 'site', 'log', args);
      set({ content: logText(reply?.content) });
    } catch (e) {
      const text = errorText(e);
      set({ error: text });
      onToast(text, 'bad');
    } finally {
      set({ loading: false });
    }
  }, [profileId, onToast]);

  // The log follows the chosen site, type and line count while the tab is shown.
  useEffect(() => {
    if (shown && state.site) loadLog();
  }, [shown, state.site, state.type, state.lines]);

  const show = () => {
    if (get().sites.length === 0) loadList();
  };

  return { state, set, adoptSites, loadLog, show, refresh: loadLog, busy: state.loading };
}

export function SiteView({ tab }) {
  const { state: s, set, loadLog } = tab;
  const hasSites = s.sites.length > 0;
  const siteChoices = [
    { value: '', label: hasSites ? '사이트 선택…' : '생성된 사이트가 없습니다' },
    ...s.sites.map((site) => ({ value: String(site.id), label: site.name })),
  ];
  return (
    <section class="panel">
      <div class="section-head" style={{ marginBottom: '4px' }}>
        <h2>사이트 로그 (nginx)</h2>
      </div>
      <p class="panel-note" style={{ marginTop: 0, marginBottom: '12px' }}>
        사이트별 access / error 끝부분
      </p>
      {s.error ? (
        <ErrorPanel err={s.error} scopes={['site.read', 'site.*']} />
      ) : (
        <>
          <div class="ctrl-row">
            <Choice
              label="사이트"
              value={s.site}
              choices={siteChoices}
              maxWidth="280px"
              onChange={(v) => set({ site: v })}
            />
            <Choice
              label="로그 종류"
              value={s.type}
              choices={TYPE_CHOICES}
              maxWidth="140px"
              onChange={(v) => set({ type: v })}
            />
            <Choice
              label="표시 줄 수"
              value={s.lines}
              choices={LINE_CHOICES}
              maxWidth="140px"
              onChange={(v) => set({ lines: v })}
            />
            <button
              type="button"
              class="btn btn-ghost btn-sm"
              disabled={s.loading || !s.site}
              onClick={loadLog}
            >
              새로고침
            </button>
          </div>
          <LogView
            content={s.content}
            loading={s.loading}
            empty={hasSites ? '사이트를 선택하세요.' : '생성된 사이트가 없습니다.'}
          />
        </>
      )}
    </section>
  );
}

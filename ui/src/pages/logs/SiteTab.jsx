// The access or error log of one hosted site.
import { useCallback, useEffect } from 'preact/hooks';
import { api } from '../../api.js';
import {
  ErrorPanel,
  errorText,
  RefreshButton,
  runLoad,
  SectionHead,
  useLiveState,
  useToast,
} from '../../shared/index.js';
import { readLogSources } from './logSources.js';
import {
  DEFAULT_LINES,
  hasSourceSites,
  linesNumber,
  logText,
  sitesFromSiteList,
  sitesFromSources,
} from './textLogs.js';
import { FieldChoice, LinesChoice, LogView } from './widgets.jsx';

const TYPE_CHOICES = [
  { value: 'access', label: 'access' },
  { value: 'error', label: 'error' },
];

export function useSiteTab(profileId, shown) {
  const onToast = useToast();
  const [state, set, get] = useLiveState({
    sites: [],
    site: '',
    type: 'access',
    lines: DEFAULT_LINES,
    content: '',
    loading: false,
    error: null,
  });

  const takeSites = useCallback(
    (sites) => {
      set({ sites, site: get().site || (sites.length > 0 ? String(sites[0].id) : '') });
    },
    [get, set],
  );

  // Sites that the software tab's log.sources listed.
  const adoptSites = useCallback(
    (sites) => {
      if (sites.length > 0) takeSites(sites);
    },
    [takeSites],
  );

  // Sites come from log.sources when it lists any; else, and whatever made
  // log.sources fail (silently), from site.list, whose failure is the tab's.
  const loadList = useCallback(async () => {
    try {
      const sites = await readLogSources(profileId, {
        take: (reply) => (hasSourceSites(reply) ? sitesFromSources(reply) : undefined),
        fallsBackOn: () => true,
        fallback: async () => sitesFromSiteList(await api.rpcCall(profileId, 'site', 'list', {})),
      });
      takeSites(sites);
    } catch (e) {
      set({ error: errorText(e) });
    }
  }, [profileId, set, takeSites]);

  const loadLog = useCallback(async () => {
    const { site, type, lines } = get();
    if (!site) {
      onToast('사이트를 선택하세요', 'info');
      return;
    }
    await runLoad(
      set,
      async () => {
        const args = { id: Number(site), type, lines: linesNumber(lines) };
        const reply = await api.rpcCall(profileId, 'site', 'log', args);
        return { content: logText(reply?.content) };
      },
      { onToast },
    );
  }, [profileId, onToast, get, set]);

  // The log follows the chosen site, type and line count while the tab is shown.
  useEffect(() => {
    if (shown && state.site) loadLog();
  }, [shown, state.site, state.type, state.lines, loadLog]);

  const show = () => {
    if (get().sites.length === 0) loadList();
  };

  return { state, set, adoptSites, loadLog, show, refresh: loadLog, busy: state.loading };
}

export function SiteView({ tab }) {
  const { state: s, loadLog } = tab;
  const hasSites = s.sites.length > 0;
  const siteChoices = [
    { value: '', label: hasSites ? '사이트 선택…' : '생성된 사이트가 없습니다' },
    ...s.sites.map((site) => ({ value: String(site.id), label: site.name })),
  ];
  return (
    <section class="panel">
      <SectionHead title="사이트 로그 (nginx)" note="사이트별 access / error 끝부분" />
      {s.error ? (
        <ErrorPanel err={s.error} scopes={['site.read', 'site.*']} />
      ) : (
        <>
          <div class="ctrl-row">
            <FieldChoice
              tab={tab}
              field="site"
              label="사이트"
              choices={siteChoices}
              maxWidth="280px"
            />
            <FieldChoice
              tab={tab}
              field="type"
              label="로그 종류"
              choices={TYPE_CHOICES}
              maxWidth="140px"
            />
            <LinesChoice tab={tab} />
            <RefreshButton small onClick={loadLog} disabled={s.loading || !s.site} />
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

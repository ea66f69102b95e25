// The logs of software installed on the server: a unit's journal or one of
// its log files, the last 200, 500 or 2000 lines.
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
import { isUnavailable } from './rowLogs.js';
import {
  DEFAULT_LINES,
  firstRel,
  linesNumber,
  logFileChoices,
  logText,
  sitesFromSources,
  softwareFromPackages,
  softwareFromSources,
  softwareOptionLabel,
} from './textLogs.js';
import { Choice, FieldChoice, LinesChoice, LogError, LogView } from './widgets.jsx';

// The list's failure shows in its error panel, without a toast, and lists
// nothing.
const LIST_LOAD = {
  loading: 'listLoading',
  error: 'listError',
  failure: 'listFailure',
  failed: { entries: [] },
};

// A failed log shows no content; a server without the log says so quietly.
const LOG_LOAD = {
  loading: 'logLoading',
  error: 'logError',
  failure: 'logFailure',
  failed: { content: '' },
  quiet: isUnavailable,
};

// `adoptSites` hands the sites that log.sources lists to the site tab.
export function useSoftwareTab(profileId, shown, adoptSites) {
  const onToast = useToast();
  const [state, set, get] = useLiveState({
    entries: [],
    index: 0,
    rel: '',
    lines: DEFAULT_LINES,
    content: '',
    listLoading: false,
    logLoading: false,
    listError: null,
    listFailure: null,
    logError: null,
    logFailure: null,
    fromSources: false,
  });

  // A server without log.sources (an unavailable text) lists its software
  // through software.list; any other failure of log.sources is the list's.
  const readEntries = useCallback(
    () =>
      readLogSources(profileId, {
        take: (reply) => {
          const sites = sitesFromSources(reply);
          if (sites.length > 0) adoptSites(sites);
          return { entries: softwareFromSources(reply), fromSources: true };
        },
        fallsBackOn: isUnavailable,
        fallback: async () => {
          const reply = await api.rpcCall(profileId, 'software', 'list', {});
          return { entries: softwareFromPackages(reply), fromSources: false };
        },
      }),
    [profileId, adoptSites],
  );

  const loadList = useCallback(
    () =>
      runLoad(
        set,
        async () => {
          const { entries, fromSources } = await readEntries();
          const first =
            entries.length === 0 ? { rel: '', content: '' } : { rel: firstRel(entries[0]) };
          return { entries, fromSources, index: 0, logFailure: null, ...first };
        },
        LIST_LOAD,
      ),
    [readEntries, set],
  );

  // An entry from software.list learns its unit and files before its first log.
  const withFiles = useCallback(
    async (entry) => {
      const { fromSources } = get();
      if (fromSources || entry.unit || entry.files.length > 0) return entry;
      try {
        const reply = await api.rpcCall(profileId, 'sw', 'logs', {
          id: entry.id,
          version: entry.version,
        });
        const done = {
          ...entry,
          files: Array.isArray(reply?.files) ? reply.files : [],
          unit: reply?.unit === undefined || reply?.unit === null ? '' : String(reply.unit),
        };
        set((s) => ({
          entries: s.entries.map((e) =>
            e.id === done.id && e.version === done.version ? done : e,
          ),
        }));
        return done;
      } catch (e) {
        set({ logError: errorText(e) });
        return entry;
      }
    },
    [profileId, get, set],
  );

  const loadLog = useCallback(async () => {
    const { entries, index, rel, lines } = get();
    const entry = entries[index];
    if (!entry) {
      set({ content: '' });
      return;
    }
    const work = async () => {
      const known = await withFiles(entry);
      const args = { id: known.id, version: known.version, rel, lines: linesNumber(lines) };
      const reply = await api.rpcCall(profileId, 'sw', 'logfile', args);
      set({ content: logText(reply?.content) });
    };
    await runLoad(set, work, { ...LOG_LOAD, onToast });
  }, [profileId, onToast, get, set, withFiles]);

  // The log follows the current entry, file and line count while the tab is shown.
  const entry = state.entries[state.index];
  useEffect(() => {
    if (shown && !state.listLoading) loadLog();
  }, [
    shown,
    state.listLoading,
    state.index,
    entry?.id,
    entry?.version,
    state.rel,
    state.lines,
    loadLog,
  ]);

  const choose = (value) => {
    const index = Number.isInteger(Number(value)) ? Number(value) : 0;
    set({
      index,
      rel: firstRel(get().entries[index]),
      content: '',
      logError: null,
      logFailure: null,
    });
  };

  const refresh = async () => {
    await loadList();
    loadLog();
  };

  return {
    state,
    set,
    choose,
    loadLog,
    show: loadList,
    refresh,
    busy: state.listLoading || state.logLoading,
  };
}

export function SoftwareView({ tab }) {
  const { state: s, choose, loadLog } = tab;
  if (s.listError)
    return <ErrorPanel err={s.listError} scopes={['software.read', 'software.*', 'audit.read']} />;
  const entry = s.entries[s.index];
  let entryChoices;
  if (s.listLoading) entryChoices = [{ value: '', label: '불러오는 중…' }];
  else if (s.entries.length === 0)
    entryChoices = [{ value: '', label: '설치된 소프트웨어가 없습니다' }];
  else
    entryChoices = s.entries.map((e, i) => ({ value: String(i), label: softwareOptionLabel(e) }));
  return (
    <section class="panel">
      <SectionHead
        title="설치된 소프트웨어 로그"
        count={s.entries.length}
        failed={s.listFailure !== null}
        note="systemd 저널 · 설치 prefix 로그 파일"
      />
      <div class="ctrl-row">
        <Choice
          label="소프트웨어"
          value={s.listLoading || s.entries.length === 0 ? '' : String(s.index)}
          choices={entryChoices}
          maxWidth="260px"
          disabled={s.listLoading || s.entries.length === 0}
          onChange={choose}
        />
        <FieldChoice
          tab={tab}
          field="rel"
          label="로그 파일"
          choices={logFileChoices(entry)}
          maxWidth="300px"
          disabled={!entry}
        />
        <LinesChoice tab={tab} />
        <RefreshButton small onClick={loadLog} disabled={s.logLoading || !entry} />
      </div>
      <LogError text={s.logError} />
      <LogView
        content={s.content}
        failed={s.logFailure !== null}
        loading={s.listLoading || s.logLoading}
        empty={
          s.entries.length === 0 && !s.listLoading
            ? '설치된 소프트웨어가 없습니다.'
            : '(내용이 없습니다)'
        }
      />
    </section>
  );
}

// The output and recent runs of one scheduled job.
import { useCallback } from 'preact/hooks';
import { api } from '../../api.js';
import {
  asText,
  DataTable,
  ErrorPanel,
  formatTime,
  runLoad,
  SectionHead,
  useLiveState,
  useToast,
} from '../../shared/index.js';
import { cronHistoryRows, cronJobLabel, cronJobsOf, durationText, logText } from './textLogs.js';
import { FieldChoice, LogError, LogView } from './widgets.jsx';

const HISTORY_COLUMNS = ['시각', '상태', '출처', '소요', '출력'];

// The list's failure shows in its error panel, without a toast.
const LIST_LOAD = { loading: 'listLoading', error: 'listError', failure: 'listFailure' };

export function useCronTab(profileId) {
  const onToast = useToast();
  const [state, set, get] = useLiveState({
    jobs: [],
    job: '',
    content: '',
    history: [],
    listLoading: false,
    logLoading: false,
    listError: null,
    listFailure: null,
    logError: null,
    logFailure: null,
  });

  const loadList = useCallback(
    () =>
      runLoad(
        set,
        async () => {
          const jobs = cronJobsOf(await api.rpcCall(profileId, 'cron', 'list', {}));
          return { jobs, job: get().job || (jobs.length > 0 ? asText(jobs[0].id) : '') };
        },
        LIST_LOAD,
      ),
    [profileId, get, set],
  );

  const loadLog = useCallback(async () => {
    const { job } = get();
    if (!job) {
      onToast('예약 작업을 선택하세요', 'info');
      return;
    }
    const work = async () => {
      const id = Number(job);
      const reply = await api.rpcCall(profileId, 'cron', 'log', { id });
      set({ content: logText(reply?.log) });
      let history = [];
      try {
        history = cronHistoryRows(await api.rpcCall(profileId, 'cron', 'history', { id }));
      } catch {
        // the log is shown without its history
      }
      set({ history });
    };
    // A failed log shows nothing of the job's output.
    const failed = { content: '', history: [] };
    await runLoad(set, work, {
      onToast,
      loading: 'logLoading',
      error: 'logError',
      failure: 'logFailure',
      failed,
    });
  }, [profileId, onToast, get, set]);

  const refresh = () => {
    loadList();
    if (get().job) loadLog();
  };

  return {
    state,
    set,
    loadLog,
    show: loadList,
    refresh,
    busy: state.listLoading || state.logLoading,
  };
}

function HistoryTable({ rows }) {
  return (
    <>
      <div class="section-head" style={{ marginTop: '16px' }}>
        <h2>최근 실행</h2>
        <span class="badge muted">{rows.length}</span>
      </div>
      <DataTable
        columns={HISTORY_COLUMNS}
        fit
        rows={rows}
        row={(row, i) => (
          <tr key={`${asText(row.id)}:${i}`}>
            <td class="text-muted time-cell">{formatTime(row.ts)}</td>
            <td>{asText(row.status) || '-'}</td>
            <td>{asText(row.source) || '-'}</td>
            <td class="nowrap">{durationText(row.duration_ms)}</td>
            <td class="log-msg">{asText(row.output) || '-'}</td>
          </tr>
        )}
      />
    </>
  );
}

export function CronView({ tab }) {
  const { state: s, loadLog } = tab;
  if (s.listError) return <ErrorPanel err={s.listError} scopes={['cron.read', 'cron.*']} />;
  const choices = [
    { value: '', label: s.listLoading ? '불러오는 중…' : '작업 선택…' },
    ...s.jobs.map((job) => ({ value: asText(job.id), label: cronJobLabel(job) })),
  ];
  return (
    <section class="panel">
      <SectionHead
        title="Cron 로그"
        count={s.jobs.length}
        failed={s.listFailure !== null}
        note="예약 작업 실행 로그 · 데스크탑 전용 탭"
      />
      <div class="ctrl-row">
        <FieldChoice
          tab={tab}
          field="job"
          label="예약 작업"
          choices={choices}
          maxWidth="320px"
          disabled={s.listLoading}
        />
        <button
          type="button"
          class="btn btn-primary btn-sm"
          disabled={s.logLoading || !s.job}
          onClick={loadLog}
        >
          불러오기
        </button>
      </div>
      <LogError text={s.logError} />
      <LogView
        content={s.content}
        failed={s.logFailure !== null}
        loading={s.logLoading}
        empty={
          s.jobs.length === 0 && !s.listLoading
            ? '예약 작업이 없습니다.'
            : '작업을 선택한 뒤 불러오세요.'
        }
      />
      {s.history.length > 0 ? <HistoryTable rows={s.history} /> : null}
    </section>
  );
}

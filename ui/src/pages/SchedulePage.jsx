// The scheduled jobs of the active server (read-only).
import { api } from '../api.js';
import { emptyRow, ErrorPanel, formatTime, TEXTS } from '../shared/index.js';
import { PageHead, RefreshButton } from './info/PageHead.jsx';
import { useServerRead } from './info/useServerRead.js';
import { asText, firstPresent } from './info/values.js';
import { cronJobs } from './schedule/cronRows.js';

function JobRow({ job }) {
  return (
    <tr>
      <td>{asText(job.name)}</td>
      <td>{asText(job.kind_label) || '-'}</td>
      <td class="font-mono" title={asText(job.schedule)}>
        {asText(firstPresent(job, ['schedule_text', 'schedule']))}
      </td>
      <td>{job.enabled ? <span class="badge success">예</span> : <span class="badge muted">아니오</span>}</td>
      <td>{asText(job.last_status) || '-'}</td>
      <td class="text-muted nowrap">{formatTime(job.next_run)}</td>
    </tr>
  );
}

export function SchedulePage({ profile, onToast }) {
  const {
    data: jobs,
    loading,
    error,
    reload,
  } = useServerRead(() => api.rpcCall(profile.id, 'cron', 'list', {}).then(cronJobs), onToast, []);

  let body;
  if (loading) body = emptyRow(6, '불러오는 중…');
  else if (jobs.length === 0) body = emptyRow(6, '예약된 작업이 없습니다.');
  else body = jobs.map((job, i) => <JobRow key={i} job={job} />);

  return (
    <>
      <PageHead title={TEXTS.scheduleTitle} desc={TEXTS.scheduleDesc} profile={profile}>
        <RefreshButton onClick={reload} disabled={loading} />
      </PageHead>
      {error ? (
        <ErrorPanel err={error} />
      ) : (
        <section class="panel">
          <div class="section-head">
            <h2>예약 작업</h2>
            <span class="badge muted">{jobs.length}</span>
          </div>
          <div class="table-wrap">
            <table class="data-table">
              <thead>
                <tr>
                  <th>이름</th>
                  <th>종류</th>
                  <th>일정</th>
                  <th>활성</th>
                  <th>최근</th>
                  <th>다음</th>
                </tr>
              </thead>
              <tbody>{body}</tbody>
            </table>
          </div>
          <p class="panel-note">추가·실행·삭제는 웹 패널에서 진행하세요.</p>
        </section>
      )}
    </>
  );
}

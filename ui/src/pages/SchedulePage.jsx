// The scheduled jobs of the active server (read-only).
import { api } from '../api.js';
import {
  asText,
  DataTable,
  firstPresent,
  formatTime,
  InfoPage,
  SectionHead,
  TEXTS,
  useServerRead,
} from '../shared/index.js';
import { cronJobs } from './schedule/cronRows.js';

const COLUMNS = ['이름', '종류', '일정', '활성', '최근', '다음'];

function JobRow({ job }) {
  return (
    <tr>
      <td>{asText(job.name)}</td>
      <td>{asText(job.kind_label) || '-'}</td>
      <td class="font-mono" title={asText(job.schedule)}>
        {asText(firstPresent(job, ['schedule_text', 'schedule']))}
      </td>
      <td>
        {job.enabled ? (
          <span class="badge success">예</span>
        ) : (
          <span class="badge muted">아니오</span>
        )}
      </td>
      <td>{asText(job.last_status) || '-'}</td>
      <td class="text-muted nowrap">{formatTime(job.next_run)}</td>
    </tr>
  );
}

export function SchedulePage({ profile }) {
  const read = useServerRead(() => api.rpcCall(profile.id, 'cron', 'list', {}).then(cronJobs), []);
  const jobs = read.data;

  return (
    <InfoPage title={TEXTS.scheduleTitle} desc={TEXTS.scheduleDesc} profile={profile} read={read}>
      <section class="panel">
        <SectionHead title="예약 작업" count={jobs.length} failed={read.failure !== null} />
        <DataTable
          columns={COLUMNS}
          rows={jobs}
          loading={read.loading}
          empty="예약된 작업이 없습니다."
          row={(job, i) => <JobRow key={i} job={job} />}
        />
        <p class="panel-note">추가·실행·삭제는 웹 패널에서 진행하세요.</p>
      </section>
    </InfoPage>
  );
}

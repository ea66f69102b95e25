// The hosted sites of the active server (read-only).
import { api } from '../api.js';
import { DataTable, InfoPage, SectionHead, TEXTS, useServerRead } from '../shared/index.js';
import { siteRows } from './sites/siteRows.js';

const COLUMNS = ['이름', '도메인', '경로', 'PHP', '상태'];

function SiteRow({ row }) {
  return (
    <tr>
      <td>{row.name}</td>
      <td class="font-mono">{row.domains || '-'}</td>
      <td class="font-mono text-muted">{row.path}</td>
      <td>{row.php_version || '-'}</td>
      <td>
        {row.status === 1 ? (
          <span class="badge success">운영</span>
        ) : (
          <span class="badge muted">중지</span>
        )}
      </td>
    </tr>
  );
}

export function SitesPage({ profile }) {
  const read = useServerRead(() => api.rpcCall(profile.id, 'site', 'list', {}).then(siteRows), []);
  const rows = read.data;

  return (
    <InfoPage title={TEXTS.sitesTitle} desc={TEXTS.sitesDesc} profile={profile} read={read}>
      <section class="panel">
        <SectionHead title="사이트" count={rows.length} failed={read.failure !== null} />
        <DataTable
          columns={COLUMNS}
          rows={rows}
          loading={read.loading}
          empty="등록된 사이트가 없습니다."
          row={(row, i) => <SiteRow key={i} row={row} />}
        />
        <p class="panel-note">상세·생성·삭제 등은 웹 패널에서 진행하세요.</p>
      </section>
    </InfoPage>
  );
}

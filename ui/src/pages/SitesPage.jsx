// The hosted sites of the active server (read-only).
import { api } from '../api.js';
import { emptyRow, ErrorPanel, TEXTS } from '../shared/index.js';
import { PageHead, RefreshButton } from './info/PageHead.jsx';
import { useServerRead } from './info/useServerRead.js';
import { siteRows } from './sites/siteRows.js';

const COLUMNS = 5;

function SiteRow({ row }) {
  return (
    <tr>
      <td>{row.name}</td>
      <td class="font-mono">{row.domains || '-'}</td>
      <td class="font-mono text-muted">{row.path}</td>
      <td>{row.php_version || '-'}</td>
      <td>
        {row.status === 1 ? <span class="badge success">운영</span> : <span class="badge muted">중지</span>}
      </td>
    </tr>
  );
}

export function SitesPage({ profile, onToast }) {
  const {
    data: rows,
    loading,
    error,
    reload,
  } = useServerRead(() => api.rpcCall(profile.id, 'site', 'list', {}).then(siteRows), onToast, []);

  let body;
  if (loading) body = emptyRow(COLUMNS, '불러오는 중…');
  else if (rows.length === 0) body = emptyRow(COLUMNS, '등록된 사이트가 없습니다.');
  else body = rows.map((row, i) => <SiteRow key={i} row={row} />);

  return (
    <>
      <PageHead title={TEXTS.sitesTitle} desc={TEXTS.sitesDesc} profile={profile}>
        <RefreshButton onClick={reload} disabled={loading} />
      </PageHead>
      {error ? (
        <ErrorPanel err={error} />
      ) : (
        <section class="panel">
          <div class="section-head">
            <h2>사이트</h2>
            <span class="badge muted">{rows.length}</span>
          </div>
          <div class="table-wrap">
            <table class="data-table">
              <thead>
                <tr>
                  <th>이름</th>
                  <th>도메인</th>
                  <th>경로</th>
                  <th>PHP</th>
                  <th>상태</th>
                </tr>
              </thead>
              <tbody>{body}</tbody>
            </table>
          </div>
          <p class="panel-note">상세·생성·삭제 등은 웹 패널에서 진행하세요.</p>
        </section>
      )}
    </>
  );
}

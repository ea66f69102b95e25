// The view of a row-log tab read in one call (journal, SSH, firewall, WAF):
// the quiet panel or the error panel when the read failed, else its head,
// its filters, the rows of the current client page and the pager.
import { DataTable, ErrorPanel, PagerBar, SectionHead } from '../../shared/index.js';
import { isUnavailable, LOG_PAGE_SIZE, pagerRange, pageRows } from './rowLogs.js';
import { UnavailablePanel } from './widgets.jsx';

export function RowLogPanel({ tab, title, note, scopes, filters, columns, empty, row }) {
  const { state: s, set } = tab;
  if (s.error) {
    if (isUnavailable(s.error)) return <UnavailablePanel title={title} />;
    return <ErrorPanel err={s.error} scopes={scopes} />;
  }
  const total = s.rows.length;
  const { pages, current, first, last } = pagerRange(total, s.page, LOG_PAGE_SIZE);
  return (
    <section class="panel">
      <SectionHead title={title} count={total} failed={s.failure !== null} note={note} />
      {filters}
      <DataTable
        columns={columns}
        fit
        rows={s.rows}
        shown={pageRows(s.rows, s.page)}
        loading={s.loading}
        empty={empty}
        row={row}
      />
      <PagerBar
        lead={
          <>
            {first}-{last} / {total}건
          </>
        }
        at={
          <>
            {current} / {pages}
          </>
        }
        prevDisabled={s.loading || current === 1}
        nextDisabled={s.loading || current === pages}
        onPrev={() => set({ page: current - 1 })}
        onNext={() => set({ page: current + 1 })}
      />
    </section>
  );
}

// The pages' tables: a data table in its scrolling frame with its one-cell
// rows for "loading" and "nothing to show", and the pager under a table.

const LOADING = '불러오는 중…';

// One row with one cell across `columns` columns, holding `text`.
export function emptyRow(columns, text) {
  return (
    <tr>
      <td colSpan={columns} class="text-muted table-empty">
        {text}
      </td>
    </tr>
  );
}

// A head cell: a text (the empty text for a column without a heading), or
// {label, class, style}.
function headCell(column, i) {
  if (typeof column === 'string') return <th key={i}>{column === '' ? null : column}</th>;
  return (
    <th key={i} class={column.class} style={column.style}>
      {column.label}
    </th>
  );
}

// `columns` head the table. While `loading` the body is the one row
// "불러오는 중…"; when `rows` is empty it is the one row `empty` (none when
// not given); else `row(entry, index)` draws each entry of `shown`, which is
// `rows` unless only a part of them is shown. `fit` marks a dense table
// (tighter cells in a narrow window).
export function DataTable({
  columns,
  rows,
  shown = rows,
  row,
  empty,
  loading = false,
  fit = false,
}) {
  let body;
  if (loading) body = emptyRow(columns.length, LOADING);
  else if (rows.length === 0 && empty !== undefined) body = emptyRow(columns.length, empty);
  else body = shown.map(row);
  return (
    <div class={fit ? 'table-wrap table-fit' : 'table-wrap'}>
      <table class="data-table">
        <thead>
          <tr>{columns.map(headCell)}</tr>
        </thead>
        <tbody>{body}</tbody>
      </table>
    </div>
  );
}

// The pager under a table: "이전", where the view stands (`at`), "다음";
// `lead`, when given, stands before them.
export function PagerBar({ lead, at, prevDisabled, nextDisabled, onPrev, onNext }) {
  return (
    <div class="pager">
      {lead === undefined ? null : <span class="text-muted">{lead}</span>}
      <button type="button" class="btn btn-ghost btn-sm" disabled={prevDisabled} onClick={onPrev}>
        이전
      </button>
      <span class="text-muted">{at}</span>
      <button type="button" class="btn btn-ghost btn-sm" disabled={nextDisabled} onClick={onNext}>
        다음
      </button>
    </div>
  );
}

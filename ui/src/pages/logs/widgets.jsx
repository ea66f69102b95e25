// Pieces shared by the logs page's tabs.
import { asText } from '../info/values.js';
import { levelTone, pagerRange } from './rowLogs.js';

export function UnavailablePanel({ title }) {
  return (
    <section class="panel">
      <div class="section-head">
        <h2>{title}</h2>
      </div>
      <p class="unavailable-msg">패널 웹에서 확인하세요.</p>
      <p class="panel-note" style={{ marginTop: '8px' }}>
        이 서버 패널에 해당 로그 조회 API가 없거나 토큰 권한이 부족합니다. 패널을 업데이트하거나 웹 로그
        뷰어를 사용하세요.
      </p>
    </section>
  );
}

export function LevelBadge({ level }) {
  const text = asText(level);
  return <span class={`badge ${levelTone(text)}`}>{text === '' ? '-' : text}</span>;
}

export function Pager({ total, page, pageSize, onPage, loading }) {
  const { pages, current, first, last } = pagerRange(total, page, pageSize);
  return (
    <div class="pager">
      <span class="text-muted">
        {first}-{last} / {total}건
      </span>
      <button
        type="button"
        class="btn btn-ghost btn-sm"
        disabled={loading || current === 1}
        onClick={() => onPage(current - 1)}
      >
        이전
      </button>
      <span class="text-muted">
        {current} / {pages}
      </span>
      <button
        type="button"
        class="btn btn-ghost btn-sm"
        disabled={loading || current === pages}
        onClick={() => onPage(current + 1)}
      >
        다음
      </button>
    </div>
  );
}

export function LogView({ content, loading, empty }) {
  let text;
  if (loading) text = '불러오는 중…';
  else if (asText(content).trim() !== '') text = content;
  else text = empty;
  return (
    <pre class="log-pre" tabIndex={0} aria-live="polite">
      {text}
    </pre>
  );
}

// A heading with a muted count badge and an optional note under it.
export function TabHead({ title, count, note }) {
  return (
    <>
      <div class="section-head" style={note ? { marginBottom: '4px' } : undefined}>
        <h2>{title}</h2>
        <span class="badge muted">{count}</span>
      </div>
      {note ? (
        <p class="panel-note" style={{ marginTop: 0, marginBottom: '12px' }}>
          {note}
        </p>
      ) : null}
    </>
  );
}

// A labelled select of {value, label} choices for a filter row.
export function Choice({ label, value, choices, onChange, maxWidth, disabled }) {
  return (
    <select
      class="form-select"
      style={{ maxWidth }}
      aria-label={label}
      title={label}
      value={value}
      disabled={disabled}
      onChange={(e) => onChange(e.currentTarget.value)}
    >
      {choices.map((c, i) => (
        <option key={`${c.value}:${i}`} value={c.value} disabled={c.disabled}>
          {c.label}
        </option>
      ))}
    </select>
  );
}

// A search field that loads on Enter.
export function SearchField({ label, placeholder, value, onInput, onEnter }) {
  return (
    <input
      type="search"
      class="form-input"
      style={{ flex: '1 1 200px', minWidth: '160px', width: 'auto' }}
      aria-label={label}
      placeholder={placeholder}
      value={value}
      onInput={(e) => onInput(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          onEnter();
        }
      }}
    />
  );
}

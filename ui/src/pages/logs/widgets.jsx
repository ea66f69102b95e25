// Pieces shared by the logs page's tabs.
import { asText, SectionHead } from '../../shared/index.js';
import { levelTone } from './rowLogs.js';
import { LINE_CHOICES } from './textLogs.js';

export function UnavailablePanel({ title }) {
  return (
    <section class="panel">
      <SectionHead title={title} />
      <p class="unavailable-msg">패널 웹에서 확인하세요.</p>
      <p class="panel-note" style={{ marginTop: '8px' }}>
        이 서버 패널에 해당 로그 조회 API가 없거나 토큰 권한이 부족합니다. 패널을 업데이트하거나 웹
        로그 뷰어를 사용하세요.
      </p>
    </section>
  );
}

export function LevelBadge({ level }) {
  const text = asText(level);
  return <span class={`badge ${levelTone(text)}`}>{text === '' ? '-' : text}</span>;
}

// The log's text box. After a failed load (`failed`) it stays empty instead
// of claiming that there is nothing to show: the error stands above it.
export function LogView({ content, loading, empty, failed = false }) {
  let text;
  if (loading) text = '불러오는 중…';
  else if (asText(content).trim() !== '') text = content;
  else text = failed ? '' : empty;
  return (
    <pre class="log-pre" tabIndex={0} aria-live="polite">
      {text}
    </pre>
  );
}

// Why the log could not be read, above the log view.
export function LogError({ text }) {
  return text ? (
    <p class="error-text" style={{ marginBottom: '10px' }}>
      {text}
    </p>
  ) : null;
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

// A Choice of the tab's state member `field`.
export function FieldChoice({ tab, field, label, choices, maxWidth, disabled }) {
  return (
    <Choice
      label={label}
      value={tab.state[field]}
      choices={choices}
      maxWidth={maxWidth}
      disabled={disabled}
      onChange={(v) => tab.set({ [field]: v })}
    />
  );
}

// How many of a text log's last lines to show.
export function LinesChoice({ tab }) {
  return (
    <FieldChoice
      tab={tab}
      field="lines"
      label="표시 줄 수"
      choices={LINE_CHOICES}
      maxWidth="140px"
    />
  );
}

// A filter row of a searched tab: its filters, the search field of the tab's
// state member "search" (Enter searches), anything `after` it, and 검색.
export function SearchRow({ tab, label, placeholder, onSearch, after, children }) {
  const { state: s, set } = tab;
  return (
    <div class="ctrl-row">
      {children}
      <input
        type="search"
        class="form-input"
        style={{ flex: '1 1 200px', minWidth: '160px', width: 'auto' }}
        aria-label={label}
        placeholder={placeholder}
        value={s.search}
        onInput={(e) => set({ search: e.currentTarget.value })}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            onSearch();
          }
        }}
      />
      {after}
      <button type="button" class="btn btn-primary btn-sm" disabled={s.loading} onClick={onSearch}>
        검색
      </button>
    </div>
  );
}

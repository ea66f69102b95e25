// A select of the backup kinds, with "전체 종류" for all of them.
import { KIND_CHOICES } from './backupRows.js';

export function KindSelect({ value, onChange, label, maxWidth }) {
  return (
    <select
      class="form-select"
      style={{ maxWidth }}
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.currentTarget.value)}
    >
      {KIND_CHOICES.map((c) => (
        <option key={c.value} value={c.value}>
          {c.label}
        </option>
      ))}
    </select>
  );
}

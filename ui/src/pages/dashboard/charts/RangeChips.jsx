// The buttons that choose how many of the newest samples a chart shows.
export function RangeChips({ options, value, onChange, ariaLabel }) {
  return (
    <div class="dash-time-chips" role="group" aria-label={ariaLabel}>
      {options.map((o) => (
        <button
          type="button"
          key={o.value}
          class={o.value === value ? 'dash-time-chip active' : 'dash-time-chip'}
          aria-pressed={o.value === value ? 'true' : 'false'}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

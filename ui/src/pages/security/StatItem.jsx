// One key and value of a status bar.
export function StatItem({ k, tone, mono, children }) {
  let cls = 'statbar-val';
  if (mono) cls += ' statbar-val-mono';
  if (tone) cls += ` tone-${tone}`;
  return (
    <div class="statbar-item">
      <span class="statbar-key">{k}</span>
      <span class={cls}>{children}</span>
    </div>
  );
}

// The dashboard's status bar: connection, host, uptime, CPU, my IP, the
// server's clock and how fresh the shown reading is.
import { formatTime, formatUptime, StateBadge, toneOf } from '../../shared/index.js';
import { hostText, num, percentText, present } from './readings.js';

function Item({ k, mono, tone, children }) {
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

export function StatusBar({ status, metrics, paused, freshness }) {
  const cpu = metrics ? num(metrics.cpu_usage) : null;
  const serverTime = status?.serverTime;
  return (
    <div class="statbar">
      <Item k="연결">{status ? <StateBadge state={status.state} /> : '-'}</Item>
      <Item k="호스트" mono>
        {hostText(metrics)}
      </Item>
      <Item k="업타임">
        {metrics && present(metrics.uptime_secs) ? formatUptime(metrics.uptime_secs) : '-'}
      </Item>
      <Item k="CPU" tone={cpu === null ? '' : toneOf(cpu)}>
        {cpu === null ? '-' : percentText(cpu)}
      </Item>
      <Item k="내 IP" mono>
        {present(status?.selfIp) ? String(status.selfIp) : '-'}
      </Item>
      <Item k="서버 시간" mono>
        {present(serverTime) && serverTime !== 0 ? formatTime(serverTime) : '-'}
      </Item>
      <span class="statbar-note">
        {paused ? '일시정지 · ' : ''}
        {freshness}
      </span>
    </div>
  );
}

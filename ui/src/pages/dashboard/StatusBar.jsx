// The dashboard's status bar: connection, host, uptime, CPU, my IP, the
// server's clock and how fresh the shown reading is.
import { formatTime, formatUptime, StateBadge, StatItem, toneOf } from '../../shared/index.js';
import { Freshness } from './Freshness.jsx';
import { hostText, num, percentText, present } from './readings.js';

export function StatusBar({ status, metrics, paused, lastReadingAt, loading }) {
  const cpu = metrics ? num(metrics.cpu_usage) : null;
  const serverTime = status?.serverTime;
  return (
    <div class="statbar">
      <StatItem k="연결">{status ? <StateBadge state={status.state} /> : '-'}</StatItem>
      <StatItem k="호스트" mono>
        {hostText(metrics)}
      </StatItem>
      <StatItem k="업타임">
        {metrics && present(metrics.uptime_secs) ? formatUptime(metrics.uptime_secs) : '-'}
      </StatItem>
      <StatItem k="CPU" tone={cpu === null ? '' : toneOf(cpu)}>
        {cpu === null ? '-' : percentText(cpu)}
      </StatItem>
      <StatItem k="내 IP" mono>
        {present(status?.selfIp) ? String(status.selfIp) : '-'}
      </StatItem>
      <StatItem k="서버 시간" mono>
        {present(serverTime) && serverTime !== 0 ? formatTime(serverTime) : '-'}
      </StatItem>
      <Freshness lastReadingAt={lastReadingAt} loading={loading} paused={paused} />
    </div>
  );
}

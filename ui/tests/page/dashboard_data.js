// Health, version and history replies of a server for the dashboard tests.

const GB = 1024 ** 3;

// The metrics of the n-th health reading (n from 0); the network counters
// grow by a steady amount per reading, with a gentle wave on top.
export function metrics(n, extra = {}) {
  const wave = Math.sin(n / 3);
  return {
    hostname: 'web-01',
    linux_version: 'Debian 12',
    python_version: '3.11.2',
    uptime_secs: 3 * 86400 + 4 * 3600 + 5 * 60,
    cpu_usage: 35 + 20 * wave,
    cpu_count: 4,
    mem_used_pct: 62 + 6 * Math.cos(n / 4),
    mem_used: 5.1 * GB,
    mem_total: 8 * GB,
    swap_total: 2 * GB,
    swap_used: 0.25 * GB,
    load_one: 1.42,
    load_five: 1.1,
    load_fifteen: 0.87,
    disks: [
      { mount: '/', total: 100 * GB, used: 78 * GB, available: 22 * GB, used_pct: 78 },
      {
        mount: '/var/lib/mysql',
        total: 200 * GB,
        used: 182 * GB,
        available: 18 * GB,
        used_pct: 91,
      },
      { mount: '/boot', total: 1 * GB, used: 0.2 * GB, available: 0.8 * GB, used_pct: 20 },
    ],
    nets: [
      { iface: 'lo', rx: 1000 * n, tx: 1000 * n },
      {
        iface: 'eth0',
        rx: 3000 * n + Math.round(90000 * (n + 2 * wave)),
        tx: 1500 * n + Math.round(30000 * n),
      },
    ],
    ...extra,
  };
}

export const health = (n, extra) => ({ reply: { metrics: metrics(n, extra) } });

export const VERSION = { current: '0.1.52', latest: '0.1.55', has_update: true };

export const HISTORY = {
  rows: [
    {
      id: 2,
      ts: 1766000000,
      old_version: '0.1.50',
      new_version: '0.1.52',
      status: 'ok',
      error: null,
    },
    {
      id: 1,
      ts: 1765000000,
      old_version: '0.1.49',
      new_version: '0.1.50',
      status: 'failed',
      error: '디스크 공간 부족',
    },
  ],
};

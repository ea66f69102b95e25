// Firewall, blacklist and whitelist replies of a server for the security tests.

export const PORTS = {
  ports: [
    { port: 22, proto: 'tcp', note: 'SSH', created_at: 1766000000 },
    { port: 443, proto: 'tcp', note: 'HTTPS', created_at: 1766000100 },
    { port: '51820', proto: 'udp', note: null, created_at: '어제' },
    { port: 8443 },
  ],
  icmp_allowed: true,
};

export const OVERVIEW = {
  enforce_firewall: true,
  ports_count: 4,
  blacklist_count: 120,
  whitelist_count: 3,
  bans_24h: 17,
  thresholds: {
    login_window_secs: 300,
    login_fail_max: 5,
    notfound_window_secs: 60,
    notfound_max: 40,
  },
  scan: { window_secs: 30, distinct_ports: 8, hit_max: 3 },
  autoban: { ttl_days: 7, escalate_at: 3 },
};

// One page of blocked addresses, starting at the n-th.
export function blacklistPage(total, page, per = 50) {
  const count = Math.max(0, Math.min(per, total - (page - 1) * per));
  const rows = Array.from({ length: count }, (_, i) => {
    const k = (page - 1) * per + i;
    return {
      ip: `198.51.100.${k % 250}`,
      reason: k % 3 === 0 ? '포트스캔 (NFT_SCAN)' : k % 3 === 1 ? 'SSH 로그인 실패 5회' : '',
      source: k % 2 === 0 ? 'autoban' : 'manual',
      created_at: 1766000000 + k * 60,
      expires_at: k % 4 === 0 ? null : 1766000000 + 86400 * 400,
    };
  });
  return { rows, total };
}

export const NETS = {
  rows: [
    { cidr: '45.133.1.0/24', hosts: 12, reason: '포트스캔 집계', source: 'autoban' },
    { cidr: '185.220.101.0/24', hosts: 7, reason: 'SSH 무차별 대입', source: 'autoban' },
    { cidr: '103.145.13.0/24', hosts: 4 },
  ],
};

export const WHITELIST = [
  { ip: '203.0.113.7', note: '데스크탑', created_at: 1766000000, expires_at: null },
  '192.0.2.10',
  {
    ip: '198.51.100.99',
    note: '로그인 자동등록',
    created_at: 1766100000,
    expires_at: 1766100000 + 86400 * 400,
  },
];

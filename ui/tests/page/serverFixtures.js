// Replies of a server panel that the server page tests answer with.

export const SITES = [
  {
    site: { id: 1, name: 'shop.example.com', path: '/var/www/shop', status: 1, php_version: '8.2' },
    domains: [
      { domain: 'shop.example.com', port: 80 },
      { domain: 'www.shop.example.com' },
      { domain: 'shop.example.com', port: 8080 },
    ],
  },
  { site: { id: 2, name: 'blog', path: '/var/www/blog', status: 0, php_version: '' }, domains: [] },
  {
    site: { id: 3, name: 'api-gateway', path: '/srv/api', status: 1, php_version: '8.3' },
    domains: [{ domain: 'api.example.com', port: 443 }],
  },
];

export const ENGINES = [
  {
    id: 'mysql',
    label: 'MySQL',
    installed: true,
    running: true,
    version: '8.0.36',
    reason: '',
    supports_backup: true,
  },
  {
    id: 'postgres',
    label: 'PostgreSQL',
    installed: true,
    running: false,
    version: '16.2',
    reason: '서비스 중지됨',
    supports_backup: true,
  },
  {
    id: 'redis',
    label: 'Redis',
    installed: false,
    running: false,
    version: '',
    reason: '설치되지 않음',
    supports_backup: false,
  },
];

export const MYSQL_DBS = {
  rows: [
    { id: 11, db_name: 'shop', user: 'shop_user', size_bytes: 73400320, charset: 'utf8mb4' },
    { id: 12, db_name: 'blog', user: 'blog_user', size_bytes: 1048576, charset: 'utf8mb4' },
    { id: 13, name: 'analytics', user: 'etl', note: 'x'.repeat(200) },
  ],
};

export const PROCESSES = {
  processes: [
    { pid: 0, user: 'root', name: 'swapper', state: 'S', memory_bytes: 0, command: '[swapper]' },
    {
      pid: 1,
      user: 'root',
      name: 'systemd',
      state: 'S',
      memory_bytes: 12582912,
      command: '/sbin/init splash',
    },
    {
      pid: 312,
      user: 'root',
      name: 'sshd',
      state: 'S',
      memory_bytes: 7340032,
      command: '/usr/sbin/sshd -D',
    },
    {
      pid: 845,
      user: 'www-data',
      name: 'nginx',
      state: 'S',
      memory_bytes: 25165824,
      command: 'nginx: worker process',
    },
    {
      pid: 1203,
      user: 'mysql',
      name: 'mysqld',
      state: 'S',
      memory_bytes: 412090368,
      command: `/usr/sbin/mysqld --basedir=/usr --datadir=/var/lib/mysql --plugin-dir=/usr/lib/mysql/plugin --log-error=/var/log/mysql/error.log`,
    },
    {
      pid: 2210,
      user: 'torvek',
      name: 'torvek-panel',
      state: 'R',
      memory_bytes: 98566144,
      command: '/opt/torvek/bin/panel serve --config /etc/torvek/panel.toml',
    },
  ],
  listeners: [
    { protocol: 'tcp', address: '0.0.0.0', port: 22, process: 'sshd', public: true },
    { protocol: 'tcp', address: '127.0.0.1', port: 3306, process: 'mysqld', public: false },
    { protocol: 'tcp6', address: '::', port: 443, process: 'nginx', public: true },
  ],
};

export const CRON = {
  items: [
    {
      id: 1,
      name: '야간 DB 백업',
      kind_label: '백업',
      schedule: '0 3 * * *',
      schedule_text: '매일 03:00',
      enabled: true,
      last_status: 'success',
      next_run: 1767049200,
    },
    {
      id: 2,
      name: '로그 정리',
      kind_label: '',
      schedule: '*/30 * * * *',
      enabled: false,
      last_status: '',
      next_run: null,
    },
    {
      id: 3,
      name: '인증서 갱신',
      kind_label: '셸',
      schedule: '15 4 * * 1',
      schedule_text: '매주 월 04:15',
      enabled: true,
      last_status: 'failed',
      next_run: 1767327300,
    },
  ],
};

export const SETTINGS = {
  values: {
    panel_port: 9443,
    site_root: '/var/www',
    ssh_private_path: '/root/.ssh/id_ed25519',
    monkey: 'banana',
    desktop_api_token: 'tok_live_abcdef',
    auto_update: true,
    nested: { a: 1 },
    list: [1, 2],
    nothing: null,
    admin_email: 'ops@example.com',
  },
};

export const BACKUPS = {
  items: [
    {
      id: 'b1',
      kind: 'site',
      name: 'shop.example.com',
      filename: 'site-shop-20260101-0300.tar.gz',
      size: 52428800,
      created_at: 1767207600,
    },
    {
      id: 'b2',
      kind: 'db',
      name: 'shop',
      filename: 'db-shop-nightly-20260101.sql.gz',
      size: 7340032,
      created_at: 1767207900,
    },
    {
      id: 'b3',
      kind: 'db',
      name: 'blog',
      filename: 'db-blog-20251224.sql.gz',
      size: 204800,
      created_at: 1766516400,
    },
    {
      id: 'b4',
      kind: 'cron',
      name: 'crontab',
      filename: 'cron-20260101.txt',
      size: 2048,
      created_at: 1767208000,
    },
    {
      id: 'b5',
      kind: 'db',
      name: 'Nightly-Analytics',
      filename: 'db-analytics-20260102.sql.gz',
      size: 1073741824,
      created_at: 1767294000,
    },
  ],
};

export const USAGE = {
  usage: {
    total_count: 5,
    total_bytes: 1133922304,
    site_count: 1,
    db_count: 3,
    cron_count: 1,
    warn: true,
    warn_threshold_gb: 1,
  },
};

export const AUDIT_ROWS = [
  {
    id: 101,
    ts: 1767207600,
    level: 'INFO',
    category: 'desktop',
    ip: '203.0.113.7',
    message: '데스크탑 토큰으로 로그인',
  },
  {
    id: 102,
    ts: 1767207660,
    level: 'WARN',
    category: 'security',
    ip: '198.51.100.9',
    message: 'SSH 로그인 실패 5회 — 자동 차단',
  },
  {
    id: 103,
    ts: 1767207720,
    level: 'ERROR',
    category: 'backup',
    ip: '',
    message: '백업 실패: 디스크 공간 부족',
  },
  { id: 104, ts: 1767207780, level: 'debug', category: 'system', ip: null, message: '스케줄러 틱' },
];

export function journal(count) {
  const levels = ['INFO', 'WARNING', 'ERROR', 'notice'];
  return Array.from({ length: count }, (_, i) => ({
    ts: 1767207600 + i * 60,
    level: levels[i % levels.length],
    unit: i % 2 ? 'nginx.service' : 'sshd.service',
    message: `메시지 ${i + 1}`,
  }));
}

export const WAF = {
  exists: true,
  scanned: 1200,
  path: '/var/log/nginx/waf.log',
  rows: [
    {
      time: '2026-01-01T10:20:30+09:00',
      cc: 'KR',
      ip: '203.0.113.50',
      status: 403,
      label: 'SQL 삽입',
      rule: 'sqli',
      hard: true,
      autoban: true,
      host: 'shop.example.com',
      method: 'GET',
      uri: "/item?id=1' OR '1'='1",
      ua: 'sqlmap/1.7',
    },
    {
      time: '2026-01-01T10:21:00.123Z',
      cc: '',
      ip: '198.51.100.4',
      status: 429,
      rule: 'bot',
      hard: false,
      host: 'api.example.com',
      method: 'POST',
      uri: '/login',
      ua: 'python-requests/2.31',
    },
    {
      time: '2026-01-01T10:22:00Z',
      ip: '192.0.2.1',
      status: '429',
      host: 'blog',
      method: 'TRACE',
      uri: '/',
      ua: 'curl/8',
    },
  ],
};

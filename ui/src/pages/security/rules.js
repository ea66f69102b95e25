// The security pages' rules without any display: reading the server's lists,
// the arguments of each change and the texts of its confirmation.

export const BLACKLIST_PER = 50;
export const RANGE_LIMIT = 100;

// Block durations in minutes; 0 blocks for good.
export const DURATIONS = Object.freeze([
  { minutes: 0, label: '영구 차단' },
  { minutes: 60, label: '1시간' },
  { minutes: 360, label: '6시간' },
  { minutes: 1440, label: '1일' },
  { minutes: 10080, label: '7일' },
  { minutes: 43200, label: '30일' },
]);

export const DEFAULT_NOTE = '데스크탑';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const textOf = (v) => (v === undefined || v === null ? '' : String(v));
const numberOrNull = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const given = (v) => (v === undefined || v === null || v === '' ? '-' : String(v));

// Fills each "{}" of a template with the next value ("-" for a missing one).
export function fill(template, ...values) {
  let i = 0;
  return template.replace(/\{\}/g, () => given(values[i++]));
}

export function portsOf(reply) {
  const list = isObject(reply) && Array.isArray(reply.ports) ? reply.ports : [];
  const ports = list.filter(isObject).map((p) => ({
    port: Number(p.port),
    proto: p.proto === undefined || p.proto === null ? 'tcp' : String(p.proto),
    note: textOf(p.note),
    created_at: numberOrNull(p.created_at),
  }));
  const icmp = isObject(reply) ? reply.icmp_allowed : undefined;
  return { ports, icmpAllowed: icmp === undefined || icmp === null ? null : Boolean(icmp) };
}

// The port field as a port to add, or null when it reads as 0 or no number.
export function portToAdd(field) {
  const n = Number(field);
  return Number.isFinite(n) && n !== 0 ? n : null;
}

// A whitelist reply; `strictTimes` keeps only numeric times (the newer
// operation), else times are taken as they come. Null when not a list.
function whitelistEntries(reply, strictTimes) {
  if (!Array.isArray(reply)) return null;
  const time = strictTimes ? numberOrNull : (v) => (v === undefined ? null : v);
  return reply
    .filter((e) => e !== null && e !== undefined)
    .map((e) =>
      isObject(e)
        ? {
            ip: textOf(e.ip),
            note: textOf(e.note),
            created_at: time(e.created_at),
            expires_at: time(e.expires_at),
          }
        : { ip: String(e), note: '', created_at: null, expires_at: null },
    );
}

export const whitelistFromNew = (reply) => whitelistEntries(reply, true);
export const whitelistFromOld = (reply) => whitelistEntries(reply, false) ?? [];

export function blacklistOf(reply) {
  const rows = isObject(reply) && Array.isArray(reply.rows) ? reply.rows.filter(isObject) : [];
  const hasTotal = isObject(reply) && reply.total !== undefined && reply.total !== null;
  const total = hasTotal ? Number(reply.total) : NaN;
  return { rows, total: Number.isFinite(total) ? total : rows.length };
}

export function netsOf(reply) {
  return isObject(reply) && Array.isArray(reply.rows) ? reply.rows.filter(isObject) : [];
}

export function pageCount(total) {
  return Math.max(1, Math.ceil(total / BLACKLIST_PER));
}

export function blockArgs(ip, reason, minutes, nowMs) {
  const args = { ip: ip.trim(), note: reason === '' ? DEFAULT_NOTE : reason };
  if (minutes > 0) args.expires = Math.floor(nowMs / 1000) + minutes * 60;
  return args;
}

export function whitelistAddArgs(note, address) {
  return address === '' ? { note } : { note, ip: address };
}

export const confirmations = {
  icmp: (on) => ({
    title: on ? 'ICMP 허용' : 'ICMP 차단',
    body: `ICMP(ping)을 ${on ? '허용' : '차단'}합니다.`,
  }),
  portAdd: (port, proto) => ({
    title: '포트 추가',
    body: `${port}/${proto} 를 허용 목록에 추가합니다.`,
  }),
  portRemove: (port, proto) => ({ title: '포트 삭제', body: `${port}/${proto} 를 삭제합니다.` }),
  block: (typed) => ({ title: '수동 차단', body: `${typed} 를 블랙리스트에 추가합니다.` }),
  release: (ip) => ({ title: '차단 해제', body: `${ip} 차단을 해제합니다.` }),
  whitelistAdd: (address, label) => ({
    title: '화이트리스트 추가',
    body:
      address === ''
        ? `서버가 본 내 IP를 "${label}" 화이트리스트에 추가합니다.`
        : `${address} 를 "${label}" 화이트리스트에 추가합니다.`,
  }),
  whitelistRemove: (ip) => ({ title: '화이트리스트 삭제', body: `${ip} 를 삭제합니다.` }),
};

// The auto-ban policy as key and value rows; empty when the overview has none.
export function policyRows(overview) {
  if (!isObject(overview)) return [];
  const rows = [];
  const { thresholds: t, scan: s, autoban: a } = overview;
  if (isObject(t)) {
    rows.push(['로그인 실패', fill('{}초 내 {}회', t.login_window_secs, t.login_fail_max)]);
    rows.push(['무단 404', fill('{}초 내 {}회', t.notfound_window_secs, t.notfound_max)]);
  }
  if (isObject(s)) {
    rows.push([
      '포트스캔',
      fill('{}초 내 포트 {}개 · 히트 {}', s.window_secs, s.distinct_ports, s.hit_max),
    ]);
  }
  if (isObject(a)) {
    const ttl = Number(a.ttl_days ?? 0);
    rows.push([
      '자동차단 기간',
      ttl > 0
        ? fill('첫 차단 {}일 임시 → {}회째부터 영구', a.ttl_days, a.escalate_at)
        : '처음부터 영구',
    ]);
  }
  return rows;
}

// A value of the overview as text, or `fallback` when it has none.
export function overviewValue(overview, key, fallback = '-') {
  const v = isObject(overview) ? overview[key] : undefined;
  return v === undefined || v === null ? fallback : String(v);
}

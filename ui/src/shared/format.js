// Pure formatting helpers shared by every page.

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatBytes(value) {
  let n = Number(value);
  if (!Number.isFinite(n)) n = 0;
  let unit = 0;
  while (Math.abs(n) >= 1024 && unit < BYTE_UNITS.length - 1) {
    n /= 1024;
    unit += 1;
  }
  return `${n.toFixed(1)} ${BYTE_UNITS[unit]}`;
}

export function formatUptime(seconds) {
  const raw = Math.floor(Number(seconds ?? 0));
  const s = Number.isFinite(raw) && raw > 0 ? raw : 0;
  const days = Math.floor(s / 86400);
  const hours = Math.floor((s % 86400) / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  if (days > 0) return `${days}일 ${hours}시간 ${minutes}분`;
  if (hours > 0) return `${hours}시간 ${minutes}분`;
  return `${minutes}분`;
}

export function formatTime(unixSeconds) {
  if (typeof unixSeconds !== 'number' || !Number.isFinite(unixSeconds) || unixSeconds <= 0)
    return '-';
  return new Date(unixSeconds * 1000).toLocaleString();
}

// `nowSeconds` is the current Unix time; callers leave it to the clock.
export function formatExpiry(unixSeconds, nowSeconds = Date.now() / 1000) {
  if (unixSeconds === null || unixSeconds === undefined) return '영구';
  const expires = Number(unixSeconds);
  if (!Number.isFinite(expires)) return '영구';
  const remaining = Math.floor(expires - nowSeconds);
  if (remaining <= 0) return '해제 대기';
  const hours = Math.floor(remaining / 3600);
  const minutes = Math.floor((remaining % 3600) / 60);
  if (hours >= 24) return `${Math.floor(hours / 24)}일 ${hours % 24}시간 남음`;
  if (hours > 0) return `${hours}시간 ${minutes}분 남음`;
  return `${minutes}분 남음`;
}

// The tone of a usage percentage: "danger", "warning" or "" (none).
export function toneOf(percent) {
  const p = Number(percent);
  if (p >= 90) return 'danger';
  if (p >= 75) return 'warning';
  return '';
}

export function errorText(rejection) {
  if (typeof rejection === 'string') return rejection;
  if (rejection !== null && typeof rejection === 'object' && 'message' in rejection) {
    return String(rejection.message);
  }
  return String(rejection);
}

const ROW_KEYS = ['rows', 'items', 'databases', 'list'];

export function rowsOf(reply) {
  if (Array.isArray(reply)) return reply;
  if (reply === null || typeof reply !== 'object') return [];
  for (const key of ROW_KEYS) {
    if (Array.isArray(reply[key])) return reply[key];
  }
  return [];
}

// Pure rules of the logs page's row-log tabs (audit, journal, SSH, firewall,
// WAF): request arguments, reply reading, paging and display helpers.
import { errorText } from '../../shared/format.js';
import { asText, isRecord } from '../../shared/values.js';

export const LOG_PAGE_SIZE = 50;
export const AUDIT_PAGE = 50;
export const SYSTEM_LIMIT = 500;
export const SSH_LIMIT = 300;
export const FIREWALL_LIMIT = 300;
export const WAF_LIMIT = 300;

const UNAVAILABLE_MARKS = ['아직 구현되지 않았습니다', '허용되지 않은 call'];

// A server that lacks an operation, or refuses it to the token, says so in its text.
export function isUnavailable(text) {
  const t = asText(text);
  return UNAVAILABLE_MARKS.some((m) => t.includes(m));
}

const LEVEL_TONES = {
  ERROR: 'danger',
  CRIT: 'danger',
  WARN: 'warning',
  WARNING: 'warning',
  INFO: 'info',
};

export function levelTone(level) {
  return LEVEL_TONES[asText(level).toUpperCase()] ?? 'muted';
}

// "2024-05-01T10:20:30+09:00" -> "2024-05-01 10:20:30"; fractions stay.
export function wafTime(text) {
  return asText(text)
    .replace('T', ' ')
    .replace(/(Z|[+-]\d{2}:\d{2})$/, '');
}

// Unix seconds of a local time on a calendar date "YYYY-MM-DD", or null.
export function localDateSeconds(date, hours, minutes, seconds) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(asText(date));
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const at = new Date(y, mo - 1, d, hours, minutes, seconds);
  if (at.getFullYear() !== y || at.getMonth() !== mo - 1 || at.getDate() !== d) return null;
  return Math.floor(at.getTime() / 1000);
}

export function auditArgs({ offset, level, category, search, fromDate, toDate }) {
  const args = { limit: AUDIT_PAGE, offset };
  if (level) args.level = level;
  if (category) args.category = category;
  const q = asText(search).trim();
  if (q) args.q = q;
  const from = fromDate ? localDateSeconds(fromDate, 0, 0, 0) : null;
  if (from !== null) args.from_ts = from;
  const to = toDate ? localDateSeconds(toDate, 23, 59, 59) : null;
  if (to !== null) args.to_ts = to;
  return args;
}

export function systemArgs({ unit, priority, search }) {
  const args = { limit: SYSTEM_LIMIT };
  if (unit) args.unit = unit;
  if (priority) args.priority = priority;
  const q = asText(search).trim();
  if (q) args.q = q;
  return args;
}

export function wafArgs({ rule, status, search, hard }) {
  const args = { limit: WAF_LIMIT };
  if (rule) args.rule = rule;
  if (status) args.status = status;
  const q = asText(search).trim();
  if (q) args.q = q;
  if (hard) args.hard = '1';
  return args;
}

// Audit entries: the reply itself when a list, else its "rows".
export function auditRows(reply) {
  if (Array.isArray(reply)) return reply;
  return Array.isArray(reply?.rows) ? reply.rows : [];
}

// Journal, SSH and firewall rows: the reply's "rows", else the reply itself.
export function journalRows(reply) {
  if (Array.isArray(reply?.rows)) return reply.rows;
  return Array.isArray(reply) ? reply : [];
}

// WAF rows: only the reply's "rows" (a bare list is not taken).
export function wafRows(reply) {
  return Array.isArray(reply?.rows) ? reply.rows : [];
}

export function unitNames(reply) {
  const list = Array.isArray(reply?.units) ? reply.units : Array.isArray(reply) ? reply : [];
  return list.map(asText);
}

// A reply {ok: false, error} is a failure with the text of its error.
export function replyFailure(reply) {
  if (isRecord(reply) && reply.ok === false && 'error' in reply) return errorText(reply.error);
  return null;
}

export function wafNote(reply, rowCount) {
  const base =
    reply?.exists === true
      ? `최근 ${reply.scanned ?? 0}줄을 읽어 ${rowCount}건이 조건에 맞습니다.`
      : 'WAF 로그 파일이 아직 없습니다.';
  const path = asText(reply?.path);
  return path ? `${base} (${path})` : base;
}

// The rows of client page `page` (from 1).
export function pageRows(rows, page, size = LOG_PAGE_SIZE) {
  return rows.slice((page - 1) * size, page * size);
}

export function pagerRange(total, page, size) {
  const pages = Math.max(1, Math.ceil(total / size));
  const current = Math.min(Math.max(1, page), pages);
  const first = total === 0 ? 0 : (current - 1) * size + 1;
  const last = Math.min(total, current * size);
  return { pages, current, first, last };
}

export const LEVEL_CHOICES = Object.freeze([
  { value: '', label: '전체 레벨' },
  { value: 'ERROR', label: 'ERROR' },
  { value: 'WARN', label: 'WARN' },
  { value: 'INFO', label: 'INFO' },
  { value: 'DEBUG', label: 'DEBUG' },
]);

export const AUDIT_CATEGORIES = Object.freeze([
  'security',
  'firewall',
  'ssh',
  'site',
  'database',
  'backup',
  'software',
  'system',
  'desktop',
  'admin',
]);

export const PRIORITY_CHOICES = Object.freeze([
  { value: '', label: '전체 레벨' },
  { value: '3', label: 'ERROR 이상' },
  { value: '4', label: 'WARN 이상' },
  { value: '6', label: 'INFO 이상' },
]);

export const WAF_RULES = Object.freeze([
  { value: '', label: '전체 규칙' },
  { value: 'sqli', label: 'SQL 삽입' },
  { value: 'xss', label: 'XSS' },
  { value: 'traversal', label: '경로 순회' },
  { value: 'exploit', label: '알려진 취약점 공격' },
  { value: 'bot', label: '스캐너/봇' },
  { value: 'tool', label: '공격 도구' },
  { value: 'method', label: '허용되지 않은 메서드' },
  { value: '-', label: '규칙 태그 없음' },
]);

export const WAF_STATUSES = Object.freeze([
  { value: '', label: '전체 상태' },
  { value: '403', label: '403 차단' },
  { value: '405', label: '405 메서드' },
  { value: '429', label: '429 요청수 초과' },
]);

export const WAF_START_NOTE = 'nginx WAF 요청 단위 차단 · 최근 줄 필터';

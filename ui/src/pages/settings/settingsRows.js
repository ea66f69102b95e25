// The settings page's rows: plain values only, sorted by key, with
// sensitive values masked.
import { isRecord } from '../../shared/values.js';

// "pass" and "pwd" also catch the short names of passwords (smtp_pass,
// admin_pwd, mysql_passwd).
const SENSITIVE_WORDS = [
  'token',
  'secret',
  'password',
  'key',
  'credential',
  'private',
  'api_key',
  'apikey',
  'pass',
  'pwd',
];
export const SECRET_MASK = '••••••••';

export function isSensitiveKey(key) {
  const k = String(key).toLowerCase();
  return SENSITIVE_WORDS.some((w) => k.includes(w));
}

const PLAIN = new Set(['string', 'number', 'boolean']);

export function settingsRows(reply) {
  const source = isRecord(reply) && 'values' in reply ? reply.values : reply;
  if (!isRecord(source)) return [];
  return Object.entries(source)
    .filter(([, value]) => PLAIN.has(typeof value))
    .map(([key, value]) => ({ key, value: String(value), sensitive: isSensitiveKey(key) }))
    .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}

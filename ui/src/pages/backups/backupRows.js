// The backups page's pure rules: filtering, totals, confirmation texts, the
// choices of the create dialog and the create call's arguments.
import { rowsOf } from '../../shared/format.js';
import { asNumber, asText, firstPresent, isRecord } from '../../shared/values.js';

export const CREATE_TIMEOUT_SECS = 900;
export const RESTORE_TIMEOUT_SECS = 900;

export const KIND_NAMES = Object.freeze({ site: '사이트', db: '데이터베이스', cron: 'Cron' });
export const KIND_CHOICES = Object.freeze([
  { value: '', label: '전체 종류' },
  { value: 'site', label: '사이트' },
  { value: 'db', label: '데이터베이스' },
  { value: 'cron', label: 'Cron' },
]);
export const PRUNE_DAYS = Object.freeze([7, 30, 90, 180]);
export const DEFAULT_PRUNE_DAYS = 30;

export function backupItems(reply) {
  return Array.isArray(reply?.items) ? reply.items.filter(isRecord) : [];
}

export function usageOf(reply) {
  return isRecord(reply?.usage) ? reply.usage : null;
}

export function visibleBackups(items, kind, query) {
  const q = query.trim().toLowerCase();
  return items.filter((item) => {
    if (kind && item.kind !== kind) return false;
    if (q === '') return true;
    const haystack = [asText(item.kind), asText(item.name), asText(item.filename)].join(' ');
    return haystack.toLowerCase().includes(q);
  });
}

const present = (value) => value !== undefined && value !== null;

// The five totals of the status bar: the server's usage where it gives
// them, else counted from the whole list (filters ignored).
export function backupTotals(items, usage) {
  const u = usage ?? {};
  const count = (kind) => items.filter((i) => i.kind === kind).length;
  return {
    total: present(u.total_count) ? u.total_count : items.length,
    bytes: present(u.total_bytes) ? u.total_bytes : 0,
    site: present(u.site_count) ? u.site_count : count('site'),
    db: present(u.db_count) ? u.db_count : count('db'),
    cron: present(u.cron_count) ? u.cron_count : count('cron'),
  };
}

export function usageWarning(usage) {
  if (usage?.warn !== true) return null;
  const limit = present(usage.warn_threshold_gb) ? usage.warn_threshold_gb : '-';
  return `백업 전체 용량이 ${limit}GB를 초과했습니다. 오래된 백업을 정리하세요.`;
}

export function pruneBody(kind, days) {
  const scope = KIND_NAMES[kind] ? `${KIND_NAMES[kind]} ` : '전체 ';
  return `${scope}${days}일 이상 된 백업을 삭제합니다. 삭제 후에는 복구할 수 없습니다.`;
}

export function restoreBody(item) {
  const file = asText(item.filename);
  return item.kind === 'db'
    ? `'${file}' DB를 복원합니다. 현재 데이터베이스는 백업 시점으로 덮어써집니다.`
    : `'${file}' 사이트를 복원합니다. 복원 전 현재 문서 루트가 자동 백업됩니다.`;
}

export function deleteBody(item) {
  return `'${asText(item.filename)}' 백업을 삭제할까요?`;
}

export const canRestore = (item) => item.kind === 'site' || item.kind === 'db';

// The label a download is shown under: the file name, else the name.
export function downloadLabel(item) {
  return asText(firstPresent(item, ['filename', 'name']));
}

// Sites offered by the create dialog, from the reply of site.list.
export function createSites(reply) {
  if (!Array.isArray(reply)) return [];
  return reply
    .map((entry) => ({ id: asNumber(entry?.site?.id), name: asText(entry?.site?.name) }))
    .filter((s) => s.id > 0);
}

// Engine ids whose databases can be backed up, from database.engines.
export function backupEngines(reply) {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter(
      (e) =>
        isRecord(e) && e.installed === true && asText(e.id) !== '' && e.supports_backup !== false,
    )
    .map((e) => asText(e.id));
}

// Databases of one engine offered by the create dialog, from database.list.
export function engineDatabases(engine, reply) {
  return rowsOf(reply)
    .filter((entry) => typeof entry?.id === 'number' && entry.id !== 0)
    .map((entry) => ({
      id: entry.id,
      label: `${engine} · ${asText(firstPresent(entry, ['db_name', 'name', 'user']) ?? entry.id)}`,
    }));
}

// The arguments of backup.create, or the text asking for a missing choice.
export function createArgs(kind, target) {
  if (kind === 'cron') return { args: { kind } };
  const id = Number(target);
  if (target === '' || !Number.isFinite(id) || id === 0) {
    return { missing: kind === 'db' ? '데이터베이스를 선택하세요' : '사이트를 선택하세요' };
  }
  return { args: { kind, id } };
}

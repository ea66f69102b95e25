// Pure rules of the logs page's text-log tabs (software, site, cron).
import { asNumber, asText, isRecord } from '../../shared/values.js';
import { cronItems } from '../schedule/cronRows.js';
import { formatBytes } from '../../shared/format.js';

export const LINE_CHOICES = Object.freeze([
  { value: '200', label: '200줄' },
  { value: '500', label: '500줄' },
  { value: '2000', label: '2000줄' },
]);
export const DEFAULT_LINES = '500';

export function linesNumber(choice) {
  const n = Number(choice);
  return choice !== '' && Number.isFinite(n) ? n : 500;
}

// A log's content (a text, a list of lines or nothing) as text with LF line ends.
export function logText(content) {
  let text;
  if (content === undefined || content === null) text = '';
  else if (Array.isArray(content)) text = content.map(asText).join('\n');
  else text = String(content);
  return text.replace(/\r\n/g, '\n').replace(/\r/g, '\n');
}

function fileOf(file) {
  const f = isRecord(file) ? file : {};
  const out = { label: asText(f.label ?? f.rel), rel: asText(f.rel), exists: f.exists };
  if (typeof f.size === 'number') out.size = f.size;
  return out;
}

export function softwareFromSources(reply) {
  if (!isRecord(reply) || !Array.isArray(reply.software)) return [];
  return reply.software.filter(isRecord).flatMap((el) => {
    const id = asText(el.id).trim();
    const version = asText(el.version).trim();
    if (id === '' || version === '') return [];
    return [
      {
        id,
        version,
        active: Boolean(el.active),
        unit: asText(el.unit),
        files: Array.isArray(el.files) ? el.files.map(fileOf) : [],
      },
    ];
  });
}

export function softwareFromPackages(reply) {
  if (!isRecord(reply) || !Array.isArray(reply.packages)) return [];
  return reply.packages.filter(isRecord).flatMap((pkg) => {
    const id = asText(pkg.id).trim();
    if (id === '' || !Array.isArray(pkg.installed)) return [];
    return pkg.installed
      .filter((v) => isRecord(v) && asText(v.version).trim() !== '')
      .map((v) => ({
        id,
        version: asText(v.version).trim(),
        active: Boolean(v.active),
        unit: '',
        files: [],
      }));
  });
}

// The log an entry starts on: its journal when it has a unit, else its
// first existing file, else its first file.
export function firstRel(entry) {
  if (!entry || entry.unit) return '';
  const files = Array.isArray(entry.files) ? entry.files : [];
  const file = files.find((f) => f?.exists === true) ?? files[0];
  return asText(file?.rel);
}

// Site entries from log.sources: an id above 0 and a name.
export function sitesFromSources(reply) {
  if (!Array.isArray(reply?.sites)) return [];
  return reply.sites
    .map((s) => ({ id: asNumber(s?.id), name: asText(s?.name) }))
    .filter((s) => s.id > 0 && s.name !== '');
}

export function hasSourceSites(reply) {
  return Array.isArray(reply?.sites) && reply.sites.length > 0;
}

// Site entries from site.list: an id above 0 (the name may be empty).
export function sitesFromSiteList(reply) {
  if (!Array.isArray(reply)) return [];
  return reply
    .map((el) => ({ id: asNumber(el?.site?.id), name: asText(el?.site?.name) }))
    .filter((s) => s.id > 0);
}

export function softwareOptionLabel(entry) {
  return `${entry.id} ${entry.version}${entry.active ? ' (사용 중)' : ''}`;
}

export function fileOptionLabel(file) {
  const label = asText(file?.label ?? file?.rel);
  if (file?.exists === false) return `${label} (없음)`;
  if (file?.exists === true && typeof file.size === 'number')
    return `${label} · ${formatBytes(file.size)}`;
  return label;
}

// Choices of the log file select: the journal, then each file.
const NO_FILES = { value: '', label: '로그 파일 없음', disabled: false };

export function logFileChoices(entry) {
  if (!entry) return [NO_FILES];
  const files = Array.isArray(entry.files) ? entry.files : [];
  const choices = [];
  if (entry.unit)
    choices.push({ value: '', label: `systemd 저널 (${entry.unit})`, disabled: false });
  for (const f of files) {
    choices.push({
      value: asText(f?.rel),
      label: fileOptionLabel(f),
      disabled: f?.exists === false,
    });
  }
  if (choices.length === 0) choices.push(NO_FILES);
  return choices;
}

export function cronJobsOf(reply) {
  return cronItems(reply).filter(isRecord);
}

export function cronJobLabel(job) {
  const kind = asText(job.kind_label);
  return `${asText(job.name)}${kind ? ` · ${kind}` : ''}${job.enabled === false ? ' (중지)' : ''}`;
}

export function cronHistoryRows(reply) {
  return Array.isArray(reply?.rows) ? reply.rows.filter(isRecord) : [];
}

export function durationText(ms) {
  return ms === undefined || ms === null || ms === '' ? '-' : `${ms} ms`;
}

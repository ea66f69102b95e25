// The database page's engine rows, engine choice and object rows.
import { rowsOf } from '../../shared/format.js';
import { asText, clip, firstPresent, isRecord } from '../../shared/values.js';

export const OBJECT_ROWS_SHOWN = 200;
const DETAIL_CHARS = 120;
const NAME_KEYS = ['db_name', 'name', 'db', 'database', 'id'];

export function engineRow(entry) {
  const e = isRecord(entry) ? entry : {};
  const id = asText(e.id);
  return {
    id,
    label: asText(firstPresent(e, ['label'])) || id,
    installed: Boolean(e.installed),
    running: Boolean(e.running),
    version: asText(e.version),
    reason: asText(e.reason),
  };
}

export function engineRows(reply) {
  return Array.isArray(reply) ? reply.map(engineRow) : [];
}

// The engine kept selected: the current one while it is listed, else the
// first installed engine, else the first engine, else none (null).
export function chooseEngine(engines, current) {
  if (current !== null && engines.some((e) => e.id === current)) return current;
  return (engines.find((e) => e.installed) ?? engines[0])?.id ?? null;
}

// Every entry of a database.list reply, for the count badge.
export function objectEntries(reply) {
  return rowsOf(reply);
}

// The shown rows: the first 200 entries, each with a name and its JSON text.
export function objectRows(entries) {
  return entries.slice(0, OBJECT_ROWS_SHOWN).map((entry, i) => {
    const record = isRecord(entry) ? entry : {};
    const name = firstPresent(record, NAME_KEYS);
    return {
      name: name === undefined ? `#${i + 1}` : asText(name),
      detail: clip(JSON.stringify(record), DETAIL_CHARS),
    };
  });
}

// The server form's values, and the record that save and the connection
// test send (UpsertProfileArgs).

export const DEFAULT_PORT = 9443;
export const TRUST_MODES = ['Strict', 'Pinned', 'AcceptInvalid'];

// Starting values of the form, from the edited profile or the defaults.
export function formFields(initial) {
  const port = initial?.port ?? DEFAULT_PORT;
  return {
    label: initial?.label ?? '',
    host: initial?.host ?? '',
    port,
    portText: String(port),
    useTls: initial?.useTls ?? true,
    trustMode: initial?.trustMode ?? 'Strict',
    certSha256: initial?.certSha256 ?? '',
    tags: Array.isArray(initial?.tags) ? [...initial.tags] : [],
    token: '',
  };
}

// The port field's text as the number stored: an empty or unreadable field is 0.
export function portNumber(text) {
  const n = Number(String(text).trim());
  return Number.isFinite(n) ? n : 0;
}

const blankToNull = (text) => {
  const t = String(text ?? '').trim();
  return t === '' ? null : t;
};

export function serverRecord(fields, initial) {
  const record = {};
  if (initial && typeof initial.id === 'string') record.id = initial.id;
  record.label = fields.label;
  record.host = fields.host;
  record.port = fields.port;
  record.useTls = fields.useTls;
  record.trustMode = fields.trustMode;
  record.certSha256 = blankToNull(fields.certSha256);
  record.tags = [...fields.tags];
  record.token = blankToNull(fields.token);
  return record;
}

export function addTag(tags, text) {
  const tag = String(text ?? '').trim();
  if (tag === '' || tags.includes(tag)) return tags;
  return [...tags, tag];
}

export function removeTag(tags, tag) {
  return tags.filter((t) => t !== tag);
}

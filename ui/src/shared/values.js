// Lenient readers for members of the server's replies, which may be missing
// or of another type than expected.

// A value as text; missing (undefined or null) gives the empty text.
export function asText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// A value as a finite number; anything else gives 0.
export function asNumber(value) {
  if (value === null || value === undefined || value === '') return 0;
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

// True for a JSON object (not an array, not null).
export function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The first member of `record` among `keys` that is present and not empty.
export function firstPresent(record, keys) {
  for (const key of keys) {
    const value = record?.[key];
    if (value !== undefined && value !== null && value !== '') return value;
  }
  return undefined;
}

// A text cut to `max` characters, with an ellipsis when it was longer.
export function clip(text, max) {
  return text.length > max ? `${text.slice(0, max)}…` : text;
}

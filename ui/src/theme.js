// The colour theme: "dark" or "light", kept in local storage and on the
// root element's data-theme attribute (the style sheet switches on it).
import { useCallback, useEffect, useState } from 'preact/hooks';

export const THEME_KEY = 'torvek-theme';

function stored() {
  try {
    return globalThis.localStorage?.getItem(THEME_KEY) ?? null;
  } catch {
    return null;
  }
}

export function readTheme() {
  const value = stored();
  if (value === 'light' || value === 'dark') return value;
  const light = globalThis.matchMedia?.('(prefers-color-scheme: light)')?.matches;
  return light ? 'light' : 'dark';
}

export function applyTheme(theme) {
  document.documentElement.setAttribute('data-theme', theme);
}

export function useTheme() {
  const [theme, setTheme] = useState(readTheme);
  useEffect(() => {
    applyTheme(theme);
    try {
      localStorage.setItem(THEME_KEY, theme);
    } catch {
      // Storage refused: the choice lasts until the page is reloaded.
    }
  }, [theme]);
  const toggle = useCallback(() => setTheme((t) => (t === 'dark' ? 'light' : 'dark')), []);
  return [theme, toggle, setTheme];
}

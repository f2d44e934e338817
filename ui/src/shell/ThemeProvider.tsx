import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { DEFAULT_DARK_THEME, DEFAULT_LIGHT_THEME, findTheme, normalizeThemeName } from './themes';
import { settingsStore as defaultStore, type SettingsStore } from './settingsStore';
import { onWindowEvent, readLocal, writeLocal, SETTINGS_RESTORED_EVENT, type RestoredSettings } from './localStore';

export interface ThemeContextValue {
  theme: string;
  darkMode: boolean;
  setTheme: (name: string) => void;
  /** Switches between the two own palettes, from whichever mode is showing. */
  toggleTheme: () => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

function prefersDark(): boolean {
  try {
    return window.matchMedia?.('(prefers-color-scheme: dark)').matches === true;
  } catch {
    return false;
  }
}

function initialTheme(stored: string | null): string {
  if (stored) return normalizeThemeName(stored);
  return prefersDark() ? DEFAULT_DARK_THEME : DEFAULT_LIGHT_THEME;
}

export function ThemeProvider({ children, store = defaultStore }: { children: ReactNode; store?: SettingsStore }) {
  const [start] = useState(() => {
    const stored = readLocal('theme');
    return { hadLocal: stored !== null, theme: initialTheme(stored) };
  });
  const [theme, setThemeState] = useState(start.theme);

  const setTheme = useCallback((name: string) => setThemeState(normalizeThemeName(name)), []);
  const toggleTheme = useCallback(
    () => setThemeState((current) => (findTheme(current)?.mode === 'dark' ? DEFAULT_LIGHT_THEME : DEFAULT_DARK_THEME)),
    [],
  );

  useEffect(() => {
    if (start.hadLocal) return;
    let alive = true;
    store.getThemeName().then(
      (name) => {
        if (alive) setThemeState(normalizeThemeName(name));
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [start, store]);

  useEffect(() => {
    writeLocal('theme', theme);
    document.documentElement.setAttribute('data-theme', theme);
    document.body.setAttribute('data-theme', theme);
  }, [theme]);

  useEffect(
    () =>
      onWindowEvent<RestoredSettings | null>(SETTINGS_RESTORED_EVENT, (detail) => {
        if (typeof detail?.themeName === 'string') setTheme(detail.themeName);
      }),
    [setTheme],
  );

  const value = useMemo<ThemeContextValue>(
    () => ({ theme, darkMode: findTheme(theme)?.mode === 'dark', setTheme, toggleTheme }),
    [theme, setTheme, toggleTheme],
  );
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useThemeContext(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useThemeContext must be used within a ThemeProvider');
  return value;
}

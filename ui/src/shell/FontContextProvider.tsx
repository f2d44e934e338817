import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { clampFontSize, DEFAULT_FONT_FAMILY, DEFAULT_FONT_SIZE, fontSizeFrom, fontStackFor, isFontChoice } from './fonts';
import { settingsStore as defaultStore, type SettingsStore } from './settingsStore';
import { onWindowEvent, readLocal, writeLocal, SETTINGS_RESTORED_EVENT, type RestoredSettings } from './localStore';

export interface FontContextValue {
  fontSize: number;
  fontFamily: string;
  setFontSize: (size: number) => void;
  setFontFamily: (id: string) => void;
  resetFonts: () => void;
}

const FontContext = createContext<FontContextValue | null>(null);

const ignore = () => {};

export function FontContextProvider({ children, store = defaultStore }: { children: ReactNode; store?: SettingsStore }) {
  const [start] = useState(() => {
    const size = readLocal('fontSize');
    const family = readLocal('fontFamily');
    return {
      hadLocal: size !== null || family !== null,
      size: fontSizeFrom(size),
      family: family ? family : DEFAULT_FONT_FAMILY,
    };
  });
  const [fontSize, setSize] = useState(start.size);
  const [fontFamily, setFamily] = useState(start.family);
  // Persisting waits for the stored values to be read, so defaults never overwrite them.
  const [persist, setPersist] = useState(start.hadLocal);

  useEffect(() => {
    if (start.hadLocal) return;
    let alive = true;
    Promise.all([store.getFontSize(), store.getFontFamily()])
      .then(
        ([size, family]) => {
          if (!alive) return;
          setSize(clampFontSize(size));
          setFamily(family || DEFAULT_FONT_FAMILY);
        },
        ignore,
      )
      .finally(() => {
        if (alive) setPersist(true);
      });
    return () => {
      alive = false;
    };
  }, [start, store]);

  useEffect(() => {
    document.documentElement.style.fontSize = `${fontSize}px`;
    if (!persist) return;
    writeLocal('fontSize', String(fontSize));
    store.setFontSize(fontSize).catch(ignore);
  }, [fontSize, persist, store]);

  useEffect(() => {
    document.documentElement.style.setProperty('--app-font-family', fontStackFor(fontFamily));
    if (!persist) return;
    writeLocal('fontFamily', fontFamily);
    store.setFontFamily(fontFamily).catch(ignore);
  }, [fontFamily, persist, store]);

  useEffect(
    () =>
      onWindowEvent<RestoredSettings | null>(SETTINGS_RESTORED_EVENT, (detail) => {
        if (typeof detail?.fontSize === 'number' && Number.isFinite(detail.fontSize)) {
          setSize(clampFontSize(detail.fontSize));
        }
        if (typeof detail?.fontFamily === 'string') setFamily(detail.fontFamily);
      }),
    [],
  );

  const setFontSize = useCallback((size: number) => {
    if (Number.isFinite(size)) setSize(clampFontSize(size));
  }, []);
  const setFontFamily = useCallback((id: string) => setFamily(isFontChoice(id) ? id : DEFAULT_FONT_FAMILY), []);
  const resetFonts = useCallback(() => {
    setSize(DEFAULT_FONT_SIZE);
    setFamily(DEFAULT_FONT_FAMILY);
  }, []);

  const value = useMemo<FontContextValue>(
    () => ({ fontSize, fontFamily, setFontSize, setFontFamily, resetFonts }),
    [fontSize, fontFamily, setFontSize, setFontFamily, resetFonts],
  );
  return <FontContext.Provider value={value}>{children}</FontContext.Provider>;
}

export function useFontContext(): FontContextValue {
  const value = useContext(FontContext);
  if (!value) throw new Error('useFontContext must be used within a FontContextProvider');
  return value;
}

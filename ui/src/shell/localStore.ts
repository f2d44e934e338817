// Local storage that never throws (storage may be unavailable or full).

export function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): boolean {
  try {
    window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeLocal(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Unavailable storage holds nothing to remove.
  }
}

/** Subscribes to a window-level custom event; returns the unsubscribe function. */
export function onWindowEvent<T>(name: string, handler: (detail: T) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}

export interface RestoredSettings {
  themeName?: unknown;
  fontSize?: unknown;
  fontFamily?: unknown;
  notifications?: unknown;
  shareAlias?: unknown;
}

export const SETTINGS_RESTORED_EVENT = 'settingsRestored';
export const LOCAL_STORAGE_UPDATED_EVENT = 'localStorageUpdated';

// The last custom server values typed, saved or revealed on the page, kept for
// the window's life only (session storage), to fill the form when it reopens.
const CACHE_KEY = '__custom_sync_cache__';

export interface CustomSyncCache {
  apiUrl: string;
  apiSecret: string;
}

export function readCustomSyncCache(): CustomSyncCache | null {
  try {
    const parsed: unknown = JSON.parse(window.sessionStorage.getItem(CACHE_KEY) ?? 'null');
    if (!parsed || typeof parsed !== 'object') return null;
    const { apiUrl, apiSecret } = parsed as Record<string, unknown>;
    return { apiUrl: typeof apiUrl === 'string' ? apiUrl : '', apiSecret: typeof apiSecret === 'string' ? apiSecret : '' };
  } catch {
    return null;
  }
}

export function writeCustomSyncCache(cache: CustomSyncCache): void {
  try {
    window.sessionStorage.setItem(CACHE_KEY, JSON.stringify(cache));
  } catch {
    // Only a convenience: the form just stays empty next time.
  }
}

export function removeCustomSyncCache(): void {
  try {
    window.sessionStorage.removeItem(CACHE_KEY);
  } catch {
    // As above.
  }
}

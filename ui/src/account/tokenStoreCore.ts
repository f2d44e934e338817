// The token store's behaviour over injected services, so that tests can give it
// their own clock, back end and refresh. tokenStore.ts holds the page's one
// instance, wired to the host.
//
// The record is saved whole after every change and only ever read from the
// back end once; nothing here writes a token to local storage or a log.

export interface TokenRecord {
  accessToken: string | null;
  refreshToken: string | null;
  /** Milliseconds since the epoch. */
  expiresAt: number | null;
  /** 64 lower-case hex digits; made once per installation, kept across sign-out. */
  bridgeToken: string | null;
}

export interface RefreshAnswer {
  access_token?: unknown;
  refresh_token?: unknown;
  expires_in?: unknown;
}

export interface TokenStoreServices {
  /** Whether the desktop host is there: outside it nothing is loaded or saved. */
  inHost: boolean;
  load(): Promise<unknown>;
  save(record: TokenRecord): Promise<void>;
  refresh(refreshToken: string | null): Promise<RefreshAnswer>;
  now(): number;
  randomBytes(count: number): Uint8Array;
  /** Where older versions kept the tokens (local storage). */
  legacy: { get(key: string): string | null; remove(key: string): void };
}

export interface TokenStore {
  ensureTokensLoaded(): Promise<TokenRecord>;
  setTokens(accessToken: string | null | undefined, refreshToken?: string | null, expiresAt?: number | null): Promise<void>;
  clearSessionTokens(): Promise<void>;
  getValidAccessToken(): Promise<string | null>;
  forceTokenRefresh(): Promise<string | null>;
  hasRefreshToken(): boolean;
  refreshAccessToken(): Promise<string | null>;
  getBridgeToken(): Promise<string>;
  persistTokens(): Promise<void>;
}

/** A token is used unchanged only while it has more than this left. */
export const EXPIRY_MARGIN_MS = 60_000;
/** The life assumed when a refresh answer gives none (or 0). */
export const DEFAULT_LIFETIME_S = 3600;
export const LEGACY_KEYS = ['accessToken', 'refreshToken'] as const;

const emptyRecord = (): TokenRecord => ({ accessToken: null, refreshToken: null, expiresAt: null, bridgeToken: null });

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The stored value as a record, or null when it holds nothing (missing, or all four empty). */
function adoptable(stored: unknown): TokenRecord | null {
  if (!stored || typeof stored !== 'object') return null;
  const raw = stored as Record<string, unknown>;
  const record: TokenRecord = {
    accessToken: text(raw.accessToken),
    refreshToken: text(raw.refreshToken),
    expiresAt: typeof raw.expiresAt === 'number' ? raw.expiresAt : null,
    bridgeToken: text(raw.bridgeToken),
  };
  const holdsSomething =
    record.accessToken !== null || record.refreshToken !== null || record.bridgeToken !== null || Boolean(record.expiresAt);
  return holdsSomething ? record : null;
}

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

export function createTokenStore(services: TokenStoreServices): TokenStore {
  let record = emptyRecord();
  let loaded = false;
  // One load and one refresh at a time: later callers wait for the one under way.
  let loading: Promise<TokenRecord> | null = null;
  let refreshing: Promise<string | null> | null = null;
  // Saves go out one after another, so the file ends with the last record even
  // though the back end writes them on a pool.
  let saving: Promise<void> = Promise.resolve();
  // Counts sign-outs: a refresh that was under way at one must not bring tokens back.
  let session = 0;

  const persistTokens = (): Promise<void> => {
    if (!services.inHost) return Promise.resolve();
    const snapshot: TokenRecord = { ...record };
    saving = saving.then(() => services.save(snapshot)).catch(() => {
      // A failed save keeps the in-memory record; the next change saves again.
    });
    return saving;
  };

  const migrateLegacy = async () => {
    const accessToken = text(services.legacy.get('accessToken'));
    const refreshToken = text(services.legacy.get('refreshToken'));
    if (accessToken === null && refreshToken === null) return;
    record = { accessToken, refreshToken, expiresAt: null, bridgeToken: null };
    await persistTokens();
    for (const key of LEGACY_KEYS) services.legacy.remove(key);
  };

  const load = async (): Promise<TokenRecord> => {
    try {
      const stored = adoptable(await services.load());
      // A change made while the load was under way is newer than the file.
      if (loaded) return record;
      if (stored) {
        record = stored;
        // Tokens an older version left in local storage are stale beside the file: only the file keeps tokens.
        for (const key of LEGACY_KEYS) services.legacy.remove(key);
      } else {
        await migrateLegacy();
      }
    } catch {
      if (!loaded) record = emptyRecord();
    }
    loaded = true;
    return record;
  };

  const ensureTokensLoaded = async (): Promise<TokenRecord> => {
    if (loaded) return { ...record };
    if (!services.inHost) {
      loaded = true;
      return { ...record };
    }
    loading ??= load().finally(() => {
      loading = null;
    });
    return { ...(await loading) };
  };

  const setTokens: TokenStore['setTokens'] = async (accessToken, refreshToken, expiresAt) => {
    record = {
      accessToken: accessToken ?? null,
      refreshToken: text(refreshToken) ?? record.refreshToken,
      // An invalid expiry (NaN) is kept: it never counts as ahead of now and is saved as null.
      expiresAt: typeof expiresAt === 'number' ? expiresAt : record.expiresAt,
      bridgeToken: record.bridgeToken,
    };
    loaded = true;
    await persistTokens();
  };

  const clearSessionTokens = async () => {
    session += 1;
    record = { ...emptyRecord(), bridgeToken: record.bridgeToken };
    loaded = true;
    await persistTokens();
    for (const key of LEGACY_KEYS) services.legacy.remove(key);
  };

  const refreshAccessToken = (): Promise<string | null> => {
    if (refreshing) return refreshing;
    const run = async () => {
      const startedIn = session;
      // Loaded first, so that a refresh as the page's first call cannot drop the stored bridge token.
      await ensureTokensLoaded();
      const answer: RefreshAnswer = (await services.refresh(record.refreshToken)) ?? {};
      if (session !== startedIn) return null;
      const seconds = typeof answer.expires_in === 'number' && answer.expires_in > 0 ? answer.expires_in : DEFAULT_LIFETIME_S;
      const accessToken = text(answer.access_token);
      await setTokens(accessToken, text(answer.refresh_token), services.now() + seconds * 1000);
      return accessToken;
    };
    refreshing = run().finally(() => {
      refreshing = null;
    });
    return refreshing;
  };

  const getValidAccessToken = async (): Promise<string | null> => {
    await ensureTokensLoaded();
    if (!record.refreshToken) return record.accessToken;
    const { accessToken, expiresAt } = record;
    if (accessToken && typeof expiresAt === 'number' && expiresAt !== 0 && expiresAt - services.now() > EXPIRY_MARGIN_MS) {
      return accessToken;
    }
    return refreshAccessToken();
  };

  const forceTokenRefresh = async (): Promise<string | null> => {
    await ensureTokensLoaded();
    return record.refreshToken ? refreshAccessToken() : null;
  };

  const getBridgeToken = async (): Promise<string> => {
    await ensureTokensLoaded();
    if (record.bridgeToken) return record.bridgeToken;
    const token = hex(services.randomBytes(32));
    record = { ...record, bridgeToken: token };
    loaded = true;
    await persistTokens();
    return token;
  };

  return {
    ensureTokensLoaded,
    setTokens,
    clearSessionTokens,
    getValidAccessToken,
    forceTokenRefresh,
    hasRefreshToken: () => Boolean(record.refreshToken),
    refreshAccessToken,
    getBridgeToken,
    persistTokens,
  };
}

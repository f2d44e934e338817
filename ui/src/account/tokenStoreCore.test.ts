import { describe, expect, it } from 'vitest';
import { deferred } from '../test/deferred';
import { createTokenStore, type RefreshAnswer, type TokenRecord } from './tokenStoreCore';

const NOW = 1_800_000_000_000;
const RECORD: TokenRecord = { accessToken: 'at-old', refreshToken: 'rt-old', expiresAt: NOW + 3_600_000, bridgeToken: null };

interface Options {
  stored?: unknown;
  loadFails?: boolean;
  loadWait?: Promise<void>;
  inHost?: boolean;
  legacy?: Record<string, string>;
  refresh?: (refreshToken: string | null) => Promise<RefreshAnswer>;
  save?: (record: TokenRecord) => Promise<void>;
}

/** A store over an in-memory back end; `saved` holds every record sent to the token file, as JSON. */
function harness(options: Options = {}) {
  const saved: string[] = [];
  const refreshCalls: (string | null)[] = [];
  const legacy = new Map(Object.entries(options.legacy ?? {}));
  let loads = 0;
  const clock = { now: NOW };
  const store = createTokenStore({
    inHost: options.inHost ?? true,
    load: async () => {
      loads += 1;
      await options.loadWait;
      if (options.loadFails) throw 'Failed to read tokens file: denied';
      return options.stored ?? null;
    },
    save: async (record) => {
      saved.push(JSON.stringify(record));
      await options.save?.(record);
    },
    refresh: (refreshToken) => {
      refreshCalls.push(refreshToken);
      return options.refresh ? options.refresh(refreshToken) : Promise.resolve({ access_token: 'at-new', expires_in: 3599 });
    },
    now: () => clock.now,
    randomBytes: (count) => Uint8Array.from({ length: count }, (_, i) => (i * 37 + 250) % 256),
    legacy: { get: (key) => legacy.get(key) ?? null, remove: (key) => void legacy.delete(key) },
  });
  return { store, saved, refreshCalls, legacy, clock, loads: () => loads };
}

describe('token store: loading', () => {
  it.each([
    ['a stored record is adopted', RECORD, {}, RECORD, 0, true],
    [
      'a stored record wins over leftover legacy keys, which are removed',
      RECORD,
      { accessToken: 'legacy-at', refreshToken: 'legacy-rt' },
      RECORD,
      0,
      true,
    ],
    [
      'an expiry that is not a number is dropped',
      { ...RECORD, expiresAt: '1800000000000' },
      {},
      { ...RECORD, expiresAt: null },
      0,
      true,
    ],
    [
      'nothing stored: the legacy keys are migrated once and removed',
      null,
      { accessToken: 'legacy-at', refreshToken: 'legacy-rt' },
      { accessToken: 'legacy-at', refreshToken: 'legacy-rt', expiresAt: null, bridgeToken: null },
      1,
      true,
    ],
    [
      'a record of four empty members counts as missing',
      { accessToken: '', refreshToken: '', expiresAt: 0, bridgeToken: '' },
      { accessToken: 'legacy-at' },
      { accessToken: 'legacy-at', refreshToken: null, expiresAt: null, bridgeToken: null },
      1,
      true,
    ],
    [
      'a legacy refresh token alone is migrated',
      null,
      { refreshToken: 'legacy-rt' },
      { accessToken: null, refreshToken: 'legacy-rt', expiresAt: null, bridgeToken: null },
      1,
      true,
    ],
    [
      'nothing anywhere: all null, nothing saved',
      null,
      {},
      { accessToken: null, refreshToken: null, expiresAt: null, bridgeToken: null },
      0,
      true,
    ],
  ])('%s', async (_name, stored, legacyKeys, expected, saves, legacyGone) => {
    const h = harness({ stored, legacy: legacyKeys });
    await expect(h.store.ensureTokensLoaded()).resolves.toEqual(expected);
    expect(h.saved).toHaveLength(saves);
    if (saves) expect(JSON.parse(h.saved[0]!)).toEqual(expected);
    expect(h.legacy.size === 0).toBe(legacyGone);
    // Loaded once: later calls neither read again nor migrate again.
    await h.store.ensureTokensLoaded();
    expect(h.loads()).toBe(1);
    expect(h.saved).toHaveLength(saves);
  });

  it('a failed load gives the all-null record and tries no migration', async () => {
    const h = harness({ loadFails: true, legacy: { accessToken: 'legacy-at' } });
    await expect(h.store.ensureTokensLoaded()).resolves.toEqual({
      accessToken: null,
      refreshToken: null,
      expiresAt: null,
      bridgeToken: null,
    });
    expect(h.saved).toEqual([]);
    expect(h.legacy.get('accessToken')).toBe('legacy-at');
  });

  it('outside the desktop host nothing is read or saved, yet a bridge token is made', async () => {
    const h = harness({ inHost: false, stored: RECORD, legacy: { accessToken: 'legacy-at' } });
    await expect(h.store.ensureTokensLoaded()).resolves.toMatchObject({ accessToken: null });
    await expect(h.store.getBridgeToken()).resolves.toMatch(/^[0-9a-f]{64}$/);
    expect(h.loads()).toBe(0);
    expect(h.saved).toEqual([]);
    expect(h.legacy.size).toBe(1);
  });

  it('overlapping first loads read the file once; a change made meanwhile is not undone by it', async () => {
    const gate = deferred<void>();
    const h = harness({ stored: RECORD, loadWait: gate.promise });
    const slowLoad = h.store.ensureTokensLoaded();
    const second = h.store.ensureTokensLoaded();
    await h.store.setTokens('at-fresh', 'rt-fresh', NOW + 600_000);
    gate.resolve();
    await Promise.all([slowLoad, second]);
    expect(h.loads()).toBe(1);
    await expect(h.store.ensureTokensLoaded()).resolves.toMatchObject({ accessToken: 'at-fresh', refreshToken: 'rt-fresh' });
  });
});

describe('token store: a valid access token', () => {
  it.each([
    ['59 s left with a refresh token: refreshed first', { expiresAt: NOW + 59_000 }, 'at-new', 1],
    ['exactly the 60 s margin left: refreshed', { expiresAt: NOW + 60_000 }, 'at-new', 1],
    ['61 s left: used unchanged', { expiresAt: NOW + 61_000 }, 'at-old', 0],
    ['no expiry known: refreshed', { expiresAt: null }, 'at-new', 1],
    ['expiry 0: refreshed', { expiresAt: 0 }, 'at-new', 1],
    ['no access token yet: refreshed', { accessToken: null }, 'at-new', 1],
    ['expired without a refresh token: returned unchanged', { refreshToken: null, expiresAt: NOW - 5_000 }, 'at-old', 0],
    ['nothing held at all: null without a refresh', { accessToken: null, refreshToken: null }, null, 0],
  ])('%s', async (_name, changes, token, refreshes) => {
    const h = harness({ stored: { ...RECORD, ...changes } });
    await expect(h.store.getValidAccessToken()).resolves.toBe(token);
    expect(h.refreshCalls).toHaveLength(refreshes);
    if (refreshes) expect(h.refreshCalls[0]).toBe('rt-old');
  });

  it('forceTokenRefresh refreshes even a valid token, and does nothing without a refresh token', async () => {
    const h = harness({ stored: RECORD });
    await expect(h.store.forceTokenRefresh()).resolves.toBe('at-new');
    expect(h.refreshCalls).toEqual(['rt-old']);
    const bare = harness({ stored: { ...RECORD, refreshToken: null } });
    await expect(bare.store.forceTokenRefresh()).resolves.toBeNull();
    expect(bare.refreshCalls).toEqual([]);
  });

  it('hasRefreshToken tells what is held now, without loading', async () => {
    const h = harness({ stored: RECORD });
    expect(h.store.hasRefreshToken()).toBe(false);
    await h.store.ensureTokensLoaded();
    expect(h.store.hasRefreshToken()).toBe(true);
    await h.store.clearSessionTokens();
    expect(h.store.hasRefreshToken()).toBe(false);
  });
});

describe('token store: refresh', () => {
  it.each([
    ['expires_in 0 counts as one hour', { access_token: 'at-new', expires_in: 0 }, NOW + 3_600_000, 'rt-old'],
    ['no expires_in counts as one hour', { access_token: 'at-new' }, NOW + 3_600_000, 'rt-old'],
    ['expires_in 120 gives two minutes', { access_token: 'at-new', expires_in: 120 }, NOW + 120_000, 'rt-old'],
    [
      'a new refresh token replaces the old one',
      { access_token: 'at-new', expires_in: 3599, refresh_token: 'rt-new' },
      NOW + 3_599_000,
      'rt-new',
    ],
  ])('%s', async (_name, answer, expiresAt, refreshToken) => {
    const h = harness({ stored: { ...RECORD, bridgeToken: 'b'.repeat(64) }, refresh: async () => answer });
    await expect(h.store.refreshAccessToken()).resolves.toBe('at-new');
    const expected = { accessToken: 'at-new', refreshToken, expiresAt, bridgeToken: 'b'.repeat(64) };
    await expect(h.store.ensureTokensLoaded()).resolves.toEqual(expected);
    // Saved whole, members in their fixed order.
    expect(h.saved).toEqual([JSON.stringify(expected)]);
  });

  it('ten overlapping callers with an expired token share one refresh and all get its token', async () => {
    const answer = deferred<RefreshAnswer>();
    const h = harness({ stored: { ...RECORD, expiresAt: NOW - 1 }, refresh: () => answer.promise });
    const callers = Array.from({ length: 10 }, () => h.store.getValidAccessToken());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(h.refreshCalls).toHaveLength(1);
    answer.resolve({ access_token: 'at-new', expires_in: 3600 });
    await expect(Promise.all(callers)).resolves.toEqual(Array(10).fill('at-new'));
    expect(h.refreshCalls).toHaveLength(1);
    // The settled refresh is forgotten: the next one starts anew.
    await h.store.forceTokenRefresh();
    expect(h.refreshCalls).toHaveLength(2);
  });

  it('a failed refresh rejects every waiter with the back end text and keeps the record', async () => {
    const answer = deferred<RefreshAnswer>();
    const stored = { ...RECORD, expiresAt: NOW - 1 };
    const h = harness({ stored, refresh: () => answer.promise });
    const callers = Array.from({ length: 10 }, () => h.store.getValidAccessToken());
    await new Promise((resolve) => setTimeout(resolve, 0));
    answer.reject('Token refresh failed: 400 Bad Request');
    const outcomes = await Promise.allSettled(callers);
    expect(outcomes).toEqual(Array(10).fill({ status: 'rejected', reason: 'Token refresh failed: 400 Bad Request' }));
    expect(h.refreshCalls).toHaveLength(1);
    await expect(h.store.ensureTokensLoaded()).resolves.toEqual(stored);
    expect(h.saved).toEqual([]);
    // Not stuck on the failure: the next caller tries again.
    await expect(h.store.getValidAccessToken()).rejects.toBe('Token refresh failed: 400 Bad Request');
    expect(h.refreshCalls).toHaveLength(2);
  });

  it('a refresh that ends after sign-out brings no token back', async () => {
    const answer = deferred<RefreshAnswer>();
    const h = harness({ stored: RECORD, refresh: () => answer.promise });
    await h.store.ensureTokensLoaded();
    const refreshed = h.store.refreshAccessToken();
    await h.store.clearSessionTokens();
    answer.resolve({ access_token: 'at-new', refresh_token: 'rt-new', expires_in: 3600 });
    await expect(refreshed).resolves.toBeNull();
    await expect(h.store.ensureTokensLoaded()).resolves.toMatchObject({ accessToken: null, refreshToken: null });
    expect(JSON.parse(h.saved.at(-1)!)).toMatchObject({ accessToken: null, refreshToken: null });
  });
});

describe('token store: changes and the bridge token', () => {
  it('setTokens keeps the stored refresh token and expiry when none is given', async () => {
    const h = harness({ stored: RECORD });
    await h.store.ensureTokensLoaded();
    await h.store.setTokens('at-2');
    await expect(h.store.ensureTokensLoaded()).resolves.toEqual({ ...RECORD, accessToken: 'at-2' });
    await h.store.setTokens('at-3', null, NOW + 10_000);
    await expect(h.store.ensureTokensLoaded()).resolves.toEqual({ ...RECORD, accessToken: 'at-3', expiresAt: NOW + 10_000 });
  });

  it('an invalid expiry (a sign-in answer without expires_in) is saved as null and refreshed at first use', async () => {
    const h = harness();
    await h.store.setTokens('at-1', 'rt-1', NOW + Number(undefined) * 1000);
    expect(JSON.parse(h.saved[0]!)).toEqual({ accessToken: 'at-1', refreshToken: 'rt-1', expiresAt: null, bridgeToken: null });
    await expect(h.store.getValidAccessToken()).resolves.toBe('at-new');
    expect(h.refreshCalls).toEqual(['rt-1']);
  });

  it('the bridge token is 64 hex digits, made once and kept across sign-out and a new sign-in', async () => {
    const h = harness({ legacy: { accessToken: 'legacy-at' } });
    const [first, second] = await Promise.all([h.store.getBridgeToken(), h.store.getBridgeToken()]);
    expect(first).toMatch(/^[0-9a-f]{64}$/);
    expect(first.slice(0, 6)).toBe('fa1f44');
    expect(second).toBe(first);
    await h.store.setTokens('at-1', 'rt-1', NOW + 3_600_000);
    await h.store.clearSessionTokens();
    expect(JSON.parse(h.saved.at(-1)!)).toEqual({ accessToken: null, refreshToken: null, expiresAt: null, bridgeToken: first });
    expect(h.legacy.size).toBe(0);
    await h.store.setTokens('at-2', 'rt-2', NOW + 3_600_000);
    await expect(h.store.getBridgeToken()).resolves.toBe(first);
    await expect(h.store.ensureTokensLoaded()).resolves.toEqual({
      accessToken: 'at-2',
      refreshToken: 'rt-2',
      expiresAt: NOW + 3_600_000,
      bridgeToken: first,
    });
  });

  it('a stored bridge token is used as it is', async () => {
    const h = harness({ stored: { ...RECORD, bridgeToken: 'c'.repeat(64) } });
    await expect(h.store.getBridgeToken()).resolves.toBe('c'.repeat(64));
    expect(h.saved).toEqual([]);
  });

  it('saves go out one after another, the last record last, and a failed save is ignored', async () => {
    const first = deferred<void>();
    const order: string[] = [];
    let calls = 0;
    const h = harness({
      save: async (record) => {
        calls += 1;
        order.push('start ' + record.accessToken);
        if (calls === 1) await first.promise;
        if (calls === 2) throw 'Failed to write tokens file: disk full';
        order.push('end ' + record.accessToken);
      },
    });
    const a = h.store.setTokens('at-1', 'rt-1', NOW);
    const b = h.store.setTokens('at-2');
    const c = h.store.clearSessionTokens();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(order).toEqual(['start at-1']);
    first.resolve();
    await Promise.all([a, b, c]);
    expect(order).toEqual(['start at-1', 'end at-1', 'start at-2', 'start null', 'end null']);
    await expect(h.store.ensureTokensLoaded()).resolves.toMatchObject({ accessToken: null });
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { driveBackupFileName, driveFetch, type DriveTokens } from './drive';

afterEach(() => localStorage.clear());

describe('driveBackupFileName', () => {
  it.each<[string, string | null, string]>([
    ['the letters of the local part', JSON.stringify({ email: 'john.doe99@example.com' }), 'johndoe.json'],
    ['no stored user', null, 'default.json'],
    ['no e-mail', JSON.stringify({ name: 'x' }), 'default.json'],
    ['an empty e-mail', JSON.stringify({ email: '' }), 'default.json'],
    ['an e-mail that is no text', JSON.stringify({ email: 42 }), 'default.json'],
    ['a record that does not parse', '{nope', 'default.json'],
    ['a record that is JSON null', 'null', 'default.json'],
    ['nothing before the @', JSON.stringify({ email: '@example.com' }), 'default.json'],
    ['no letters before the @', JSON.stringify({ email: '1.2-3@example.com' }), 'default.json'],
    ['no @ at all', JSON.stringify({ email: 'Mary_Ann' }), 'MaryAnn.json'],
    ['only the first @ splits', JSON.stringify({ email: 'a@b@c' }), 'a.json'],
    ['letters outside ASCII are dropped', JSON.stringify({ email: 'jörg.ßmith@x.de' }), 'jrgmith.json'],
  ])('%s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem('user', stored);
    expect(driveBackupFileName()).toBe(expected);
  });
});

describe('driveFetch', () => {
  const URL_ = 'https://www.googleapis.com/drive/v3/files';
  const tokens = (over: Partial<DriveTokens> = {}): DriveTokens => ({
    getValidAccessToken: async () => 'old',
    forceTokenRefresh: vi.fn(async () => 'new'),
    hasRefreshToken: () => true,
    ...over,
  });
  const answering = (...statuses: number[]) => {
    const seen: { auth: string | null; method?: string; body?: unknown; type: string | null }[] = [];
    const fetch = vi.fn(async (_url: string, init: RequestInit) => {
      const headers = new Headers(init.headers);
      seen.push({ auth: headers.get('Authorization'), method: init.method, body: init.body, type: headers.get('Content-Type') });
      return new Response('x', { status: statuses.shift() ?? 200 });
    });
    return { fetch, seen };
  };

  it('signs the request, replacing an Authorization header of the options, and keeps the others', async () => {
    const { fetch, seen } = answering(200);
    const answer = await driveFetch(
      { tokens: tokens(), fetch },
      URL_,
      { method: 'PATCH', headers: { authorization: 'Bearer stale', 'Content-Type': 'application/json' }, body: 'B' },
      'tok',
    );
    expect(seen).toEqual([{ auth: 'Bearer tok', method: 'PATCH', body: 'B', type: 'application/json' }]);
    expect(answer.token).toBe('tok');
    expect(answer.response.status).toBe(200);
  });

  it('after a 401 with a refresh token held: one forced refresh and one repeat with the new token', async () => {
    const { fetch, seen } = answering(401, 401);
    const store = tokens();
    const answer = await driveFetch({ tokens: store, fetch }, URL_, { method: 'POST', body: 'B' }, 'old');
    expect(seen.map((s) => [s.auth, s.body])).toEqual([
      ['Bearer old', 'B'],
      ['Bearer new', 'B'],
    ]);
    expect(store.forceTokenRefresh).toHaveBeenCalledTimes(1);
    // A second 401 is the answer: no further refresh.
    expect(answer.response.status).toBe(401);
    expect(answer.token).toBe('new');
  });

  it.each<[string, Partial<DriveTokens>]>([
    ['without a refresh token no refresh is tried', { hasRefreshToken: () => false }],
    ['a refresh that yields nothing keeps the first answer', { forceTokenRefresh: vi.fn(async () => null) }],
  ])('%s', async (_name, over) => {
    const { fetch } = answering(401);
    const store = tokens(over);
    const answer = await driveFetch({ tokens: store, fetch }, URL_, { method: 'GET' }, 'old');
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(answer.response.status).toBe(401);
    expect(answer.token).toBe('old');
    if (!store.hasRefreshToken()) expect(store.forceTokenRefresh).not.toHaveBeenCalled();
  });

  it('a failed forced refresh is warned about and the 401 stays the answer', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { fetch } = answering(401);
    const failure = 'Failed to refresh token: invalid_grant';
    const answer = await driveFetch(
      { tokens: tokens({ forceTokenRefresh: async () => Promise.reject(failure) }), fetch },
      URL_,
      { method: 'GET' },
      'old',
    );
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(answer).toMatchObject({ token: 'old', response: { status: 401 } });
    expect(warn).toHaveBeenCalledWith('Forced Google token refresh failed:', failure);
    warn.mockRestore();
  });

  it.each([403, 500])('a %s answer is returned without a refresh', async (status) => {
    const { fetch } = answering(status);
    const store = tokens();
    const answer = await driveFetch({ tokens: store, fetch }, URL_, { method: 'GET' }, 'old');
    expect(answer.response.status).toBe(status);
    expect(store.forceTokenRefresh).not.toHaveBeenCalled();
  });
});

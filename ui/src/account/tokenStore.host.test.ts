import { describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import * as tokenStore from './tokenStore';

describe('the page token store over the host', () => {
  it('exports exactly the store operations', () => {
    expect(Object.keys(tokenStore).sort()).toEqual(
      [
        'clearSessionTokens',
        'ensureTokensLoaded',
        'forceTokenRefresh',
        'getBridgeToken',
        'getValidAccessToken',
        'hasRefreshToken',
        'persistTokens',
        'refreshAccessToken',
        'setTokens',
      ].sort(),
    );
  });

  it('reads the token file once, refreshes through the sign-in command and saves the record whole', async () => {
    let file: unknown = { accessToken: 'at-old', refreshToken: 'rt-old', expiresAt: Date.now() - 1000, bridgeToken: null };
    host.on('storage_load_tokens', () => file);
    host.on('storage_save_tokens', (args) => ((file = args.tokens), null));
    host.on('refresh_oauth_token', () => ({ access_token: 'at-new', expires_in: 3599, token_type: 'Bearer' }));

    await expect(tokenStore.getValidAccessToken()).resolves.toBe('at-new');
    expect(host.callsOf('refresh_oauth_token')).toEqual([{ refreshToken: 'rt-old' }]);
    const bridge = await tokenStore.getBridgeToken();
    expect(bridge).toMatch(/^[0-9a-f]{64}$/);
    await tokenStore.clearSessionTokens();

    expect(host.callsOf('storage_load_tokens')).toHaveLength(1);
    const saves = host.callsOf('storage_save_tokens').map((args) => JSON.stringify(args?.tokens));
    expect(saves).toHaveLength(3);
    expect(saves[2]).toBe(JSON.stringify({ accessToken: null, refreshToken: null, expiresAt: null, bridgeToken: bridge }));
    expect(Object.keys(JSON.parse(saves[0]!))).toEqual(['accessToken', 'refreshToken', 'expiresAt', 'bridgeToken']);
    // Tokens stay out of local storage.
    expect(Object.keys(localStorage)).toEqual([]);
  });
});

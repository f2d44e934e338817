import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { deviceApi } from './deviceApi';
import { oauthApi } from './oauthApi';

describe('account API objects inside the desktop host', () => {
  beforeEach(() => host.reset());

  it.each([
    ['get_oauth_client_config', () => oauthApi.getClientConfig(), undefined],
    ['start_oauth_flow', () => oauthApi.startFlow(), undefined],
    ['wait_for_oauth_callback', () => oauthApi.waitForCallback(), { timeoutSeconds: 60 }],
    ['exchange_oauth_code', () => oauthApi.exchangeCode('the-code', 'the-state'), { code: 'the-code', state: 'the-state' }],
    ['refresh_oauth_token', () => oauthApi.refreshToken('rt'), { refreshToken: 'rt' }],
    ['get_device_user_id', () => deviceApi.getUserId(), undefined],
  ])('%s is sent with its camelCase keys', async (cmd, call, args) => {
    host.on(cmd, () => (cmd === 'wait_for_oauth_callback' ? ['code', 'state'] : null));
    await call();
    expect(host.callsOf(cmd)).toEqual([args]);
  });

  it('shapes the answers: the callback pair as an object, an empty device id as the empty text', async () => {
    host.on('wait_for_oauth_callback', () => ['the-code', 'the-state']);
    host.on('get_device_user_id', () => null);
    await expect(oauthApi.waitForCallback(5)).resolves.toEqual({ code: 'the-code', state: 'the-state' });
    expect(host.callsOf('wait_for_oauth_callback')).toEqual([{ timeoutSeconds: 5 }]);
    await expect(deviceApi.getUserId()).resolves.toBe('');
  });

  it.each([
    ['deviceApi.getUserId', 'get_device_user_id', () => deviceApi.getUserId()],
    ['oauthApi.exchangeCode', 'exchange_oauth_code', () => oauthApi.exchangeCode('c', 's')],
    ['oauthApi.refreshToken', 'refresh_oauth_token', () => oauthApi.refreshToken('rt')],
  ])('%s passes a failure on as the back end text', async (_name, cmd, call) => {
    host.on(cmd, () => {
      throw 'Token refresh failed: 400 Bad Request';
    });
    await expect(call()).rejects.toBe('Token refresh failed: 400 Bad Request');
  });
});

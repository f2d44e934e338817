import { describe, expect, it, vi } from 'vitest';
import { deviceApi } from './deviceApi';
import { oauthApi } from './oauthApi';

describe('account API objects outside the desktop host', () => {
  it('the device id falls back to the empty text of the mock', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(deviceApi.getUserId()).resolves.toBe('');
  });

  it.each([
    ['getClientConfig', () => oauthApi.getClientConfig()],
    ['startFlow', () => oauthApi.startFlow()],
    ['waitForCallback', () => oauthApi.waitForCallback()],
    ['exchangeCode', () => oauthApi.exchangeCode('c', 's')],
    ['refreshToken', () => oauthApi.refreshToken('rt')],
  ])('oauthApi.%s fails with a text and never asks the mock', async (_name, call) => {
    const warn = vi.spyOn(console, 'warn');
    await expect(call()).rejects.toBeTypeOf('string');
    expect(warn).not.toHaveBeenCalled();
  });
});

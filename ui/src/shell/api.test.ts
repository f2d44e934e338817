import { describe, expect, it, vi } from 'vitest';
import { aiApi, keyConversionApi, portForwardApi, sshApi, storageApi } from './api';
import type { AIModel } from './records';

const model = { id: 'm' } as AIModel;

describe('API objects outside the desktop host', () => {
  it.each([
    ['storageApi.loadPortForwards', () => storageApi.loadPortForwards(), []],
    ['storageApi.loadTokens', () => storageApi.loadTokens(), null],
    ['aiApi.chat', () => aiApi.chat(model, []), ''],
    ['aiApi.testConnection', () => aiApi.testConnection(model), ''],
    ['aiApi.loadModels', () => aiApi.loadModels(), []],
    ['keyConversionApi.convertPrivateKeyToPpk', () => keyConversionApi.convertPrivateKeyToPpk('k', null, null), ''],
    ['portForwardApi.listRunning', () => portForwardApi.listRunning(), []],
    ['sshApi.disconnect', () => sshApi.disconnect('s'), undefined],
  ])('%s resolves to its default with one mock warning', async (_name, call, expected) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(call()).resolves.toEqual(expected);
    expect(warn.mock.calls.filter(([text]) => String(text).startsWith('Mock invoke called: '))).toHaveLength(1);
  });

  it('the ssh subscriptions warn and the status subscription stays silent; all dispose harmlessly', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const stops = await Promise.all([
      sshApi.onTerminalData(() => {}),
      sshApi.onSessionDisconnected(() => {}),
      sshApi.onConnectionError(() => {}),
    ]);
    expect(warn).toHaveBeenCalledTimes(3);
    const stopStatus = await portForwardApi.onStatusChange(() => {});
    expect(warn).toHaveBeenCalledTimes(3);
    for (const stop of [...stops, stopStatus]) expect(() => stop()).not.toThrow();
  });
});

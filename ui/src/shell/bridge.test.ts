import { describe, expect, it, vi } from 'vitest';
import { invokeBackend, hostInvoke, isDesktopHost, listenBackendEvent, listenHost, mockInvoke, NO_HOST_ERROR } from './bridge';

describe('outside the desktop host', () => {
  it('is not the desktop host', () => {
    expect(isDesktopHost).toBe(false);
  });

  it.each([
    ['storage_load_connections', []],
    ['storage_load_keychain', []],
    ['storage_load_port_forwards', []],
    ['port_forward_list_running', []],
    ['storage_backup_data', '{"connections":[],"keychain":[]}'],
    ['ssh_connect', null],
    ['plugin:store|get', null],
  ])('mockInvoke answers %s with %j', async (cmd, answer) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(mockInvoke(cmd, { password: 'hunter2' })).resolves.toEqual(answer);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith('Mock invoke called: ' + cmd);
    // Argument values never reach the log.
    expect(JSON.stringify(warn.mock.calls)).not.toContain('hunter2');
  });

  it('invokeBackend falls back to the mock, hostInvoke rejects with a plain text', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(invokeBackend('storage_load_keychain')).resolves.toEqual([]);
    await expect(hostInvoke('get_oauth_client_config')).rejects.toBe(NO_HOST_ERROR);
  });

  it('the framework-form subscription fails', async () => {
    await expect(listenBackendEvent('terminal-data', () => {})).rejects.toBe(NO_HOST_ERROR);
  });

  it('listening does nothing and its disposer is harmless', () => {
    const stop = listenHost('terminal-data', () => {});
    expect(() => stop()).not.toThrow();
  });
});

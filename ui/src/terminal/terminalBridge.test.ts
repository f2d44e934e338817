import { describe, expect, it, vi } from 'vitest';
import { localTerminalApi, sshApi } from '../shell/api';
import type { Connection } from '../shell/records';

describe('terminal bridge outside the desktop host', () => {
  it('connect yields null and no event reaches a callback', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const callback = vi.fn();
    await sshApi.onTerminalData(callback);
    await expect(sshApi.connect({ id: 'c' } as Connection, 80, 24)).resolves.toBeNull();
    await expect(localTerminalApi.connect(80, 24)).resolves.toBeNull();
    await expect(sshApi.getOsType('s')).resolves.toBeNull();
    await expect(sshApi.testConnection({ id: 'c' } as Connection)).resolves.toBeNull();
    expect(callback).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith('Mock invoke called: ssh_connect');
    // Passwords in the arguments are never logged.
    expect(JSON.stringify(warn.mock.calls)).not.toContain('"id"');
  });
});

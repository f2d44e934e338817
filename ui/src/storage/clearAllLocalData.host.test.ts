import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { clearAllLocalData } from './clearAllLocalData';

describe('clearAllLocalData', () => {
  beforeEach(() => {
    host.reset();
    host.on('port_forward_list_running', () => ['r1', 'r2']);
    host.on('port_forward_list_starting', () => ['s1']);
    host.on('port_forward_stop', (a) => {
      if (a.ruleId === 'r1') throw 'This port forwarding rule is not running';
      return null;
    });
    for (const cmd of ['storage_save_connections', 'storage_save_keychain', 'storage_save_port_forwards']) host.on(cmd, () => null);
    host.memory.set('settings.json', new Map<string, unknown>([['themeName', 'dim']]));
  });

  it('stops every running or starting rule, empties the lists and clears the settings file', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(clearAllLocalData()).resolves.toEqual({ success: true, type: 'success', message: 'All local data cleared' });
    expect(host.callsOf('port_forward_stop')).toEqual([
      { ruleId: 'r1', rule_id: 'r1' },
      { ruleId: 'r2', rule_id: 'r2' },
      { ruleId: 's1', rule_id: 's1' },
    ]);
    expect(host.callsOf('storage_save_connections')).toEqual([{ connections: [] }]);
    expect(host.callsOf('storage_save_keychain')).toEqual([{ keychain: [] }]);
    expect(host.callsOf('storage_save_port_forwards')).toEqual([{ rules: [] }]);
    expect(host.saved.get('settings.json')).toEqual({});
  });

  it('reports a failed save as a failure result and leaves the settings in place', async () => {
    host.on('storage_save_keychain', () => {
      throw 'Failed to write keychain file: denied';
    });
    await expect(clearAllLocalData()).resolves.toEqual({
      success: false,
      type: 'error',
      message: 'Failed to clear local data',
      error: 'Failed to write keychain file: denied',
    });
    expect(host.memory.get('settings.json')?.get('themeName')).toBe('dim');
  });

  it('goes on when the running rules cannot be listed or the settings cannot be cleared', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('port_forward_list_running', () => {
      throw 'Port forward manager not available';
    });
    host.on('plugin:store|clear', () => {
      throw 'disk full';
    });
    await expect(clearAllLocalData()).resolves.toMatchObject({ success: true, message: 'All local data cleared' });
    // The starts under way were still listed, and are stopped.
    expect(host.callsOf('port_forward_stop')).toEqual([{ ruleId: 's1', rule_id: 's1' }]);
    expect(host.callsOf('storage_save_port_forwards')).toEqual([{ rules: [] }]);
  });
});

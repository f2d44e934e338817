import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { localTerminalApi, sshApi } from '../shell/api';
import type { Connection } from '../shell/records';

const connection = { id: 'c1', name: 'web', host: 'h', port: 22, username: 'u', created_at: '', updated_at: '' } as Connection;

describe('terminal bridge inside the desktop host', () => {
  beforeEach(() => host.reset());

  it.each<[string, () => Promise<unknown>, Record<string, unknown> | undefined]>([
    ['ssh_connect', () => sshApi.connect(connection, 120, 40), { connection, cols: 120, rows: 40 }],
    ['ssh_send_data', () => sshApi.sendData('s1', 'ls\r'), { session_id: 's1', sessionId: 's1', data: 'ls\r' }],
    ['ssh_disconnect', () => sshApi.disconnect('s1'), { session_id: 's1', sessionId: 's1' }],
    ['ssh_list_sessions', () => sshApi.listSessions(), undefined],
    ['ssh_get_os_type', () => sshApi.getOsType('s1'), { sessionId: 's1', session_id: 's1' }],
    ['ssh_test_connection', () => sshApi.testConnection(connection), { connection }],
    ['ssh_resize_pty', () => sshApi.resizePty('s1', 100, 30), { session_id: 's1', sessionId: 's1', cols: 100, rows: 30 }],
    ['local_connect', () => localTerminalApi.connect(80, 24), { cols: 80, rows: 24 }],
    ['local_send_data', () => localTerminalApi.sendData('l1', ''), { session_id: 'l1', sessionId: 'l1', data: '' }],
    ['local_resize_pty', () => localTerminalApi.resizePty('l1', 90, 20), { session_id: 'l1', sessionId: 'l1', cols: 90, rows: 20 }],
    ['local_disconnect', () => localTerminalApi.disconnect('l1'), { session_id: 'l1', sessionId: 'l1' }],
  ])('%s sends exactly its argument keys', async (cmd, call, args) => {
    host.on(cmd, () => null);
    await call();
    expect(host.calls.filter((c) => c.cmd === cmd).map((c) => c.args)).toEqual([args]);
    if (args) expect(Object.keys(host.callsOf(cmd)[0]!).sort()).toEqual(Object.keys(args).sort());
  });

  it('answers the session id, the OS id, and nothing for the commands without a result', async () => {
    host.on('ssh_connect', () => 'sess-1');
    host.on('local_connect', () => 'local-sess');
    host.on('ssh_get_os_type', (args) => (args.sessionId === 'sess-1' ? 'debian' : null));
    host.on('ssh_send_data', () => null);
    await expect(sshApi.connect(connection, 80, 24)).resolves.toBe('sess-1');
    await expect(localTerminalApi.connect(80, 24)).resolves.toBe('local-sess');
    await expect(sshApi.getOsType('sess-1')).resolves.toBe('debian');
    await expect(sshApi.getOsType('local-sess')).resolves.toBeNull();
    await expect(sshApi.sendData('sess-1', 'x')).resolves.toBeUndefined();
  });

  it('passes the back end and framework rejections on unchanged', async () => {
    host.on('local_send_data', () => {
      throw 'Local session not found: l9';
    });
    await expect(localTerminalApi.sendData('l9', 'x')).rejects.toBe('Local session not found: l9');
    await expect(sshApi.getOsType('s')).rejects.toBe('Command ssh_get_os_type not found');
  });

  it('each subscription hands over the payload only, until it is ended', async () => {
    const seen: unknown[] = [];
    const stops = await Promise.all([
      sshApi.onTerminalData((payload) => seen.push(['data', payload])),
      sshApi.onSessionDisconnected((id) => seen.push(['end', id])),
      sshApi.onConnectionError((payload) => seen.push(['error', payload])),
    ]);
    host.emit('terminal-data', { session_id: 's1', data: 'hi' });
    host.emit('ssh-disconnected', 's1');
    host.emit('ssh-connection-error', { session_id: 's1', error: 'Failed to send data: x' });
    for (const stop of stops) stop();
    host.emit('terminal-data', { session_id: 's1', data: 'late' });
    host.emit('ssh-disconnected', 's1');
    expect(seen).toEqual([
      ['data', { session_id: 's1', data: 'hi' }],
      ['end', 's1'],
      ['error', { session_id: 's1', error: 'Failed to send data: x' }],
    ]);
  });

  it('a failed registration rejects and gives no unsubscribe function', async () => {
    vi.spyOn(host.bridge, 'listen').mockImplementation(() => {
      throw new Error('listener table full');
    });
    await expect(sshApi.onTerminalData(() => {})).rejects.toThrow('listener table full');
  });
});

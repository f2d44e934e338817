import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../test/fakeHost')).installFakeHost());

import { aiApi, fetchAboutPage, keyConversionApi, portForwardApi, sshApi, storageApi } from './api';
import type { AIModel, Connection } from './records';

const model = { id: 'm' } as AIModel;
const connection = { id: 'c1' } as Connection;

describe('API objects inside the desktop host', () => {
  beforeEach(() => host.reset());

  it.each([
    ['ssh_connect', () => sshApi.connect(connection, 120, 40), { connection, cols: 120, rows: 40 }],
    ['ssh_send_data', () => sshApi.sendData('s1', 'ls\r'), { session_id: 's1', sessionId: 's1', data: 'ls\r' }],
    ['ssh_resize_pty', () => sshApi.resizePty('s1', 80, 24), { session_id: 's1', sessionId: 's1', cols: 80, rows: 24 }],
    ['local_connect', () => import('./api').then((m) => m.localTerminalApi.connect(80, 24)), { cols: 80, rows: 24 }],
    ['storage_save_port_forwards', () => storageApi.savePortForwards([]), { rules: [] }],
    ['storage_decrypt_backup', () => storageApi.decryptBackup('b'), { backupData: 'b' }],
    [
      'convert_private_key_to_ppk',
      () => keyConversionApi.convertPrivateKeyToPpk('pk', 'pw', 'c'),
      { privateKey: 'pk', passphrase: 'pw', comment: 'c' },
    ],
    ['port_forward_stop', () => portForwardApi.stop('r1'), { ruleId: 'r1', rule_id: 'r1' }],
    ['fetch_about_page', () => fetchAboutPage('https://x/about'), { url: 'https://x/about' }],
    [
      'storage_backup_data_with_frontend_data',
      () => storageApi.backupDataWithFrontendData({ h: 1 }, { n: 1 }, { s: 1 }),
      { commandHistory: { h: 1 }, notes: { n: 1 }, snippets: { s: 1 }, osTypes: {}, settings: {}, aiContexts: [] },
    ],
  ])('%s is sent with its camelCase keys', async (cmd, call, args) => {
    host.on(cmd, () => null);
    await call();
    expect(host.callsOf(cmd)).toEqual([args]);
  });

  it('applies the result rules to successful answers', async () => {
    host.on('ai_chat', () => ({ content: 'hi', usage: 1 }));
    host.on('ai_test_connection', () => ({}));
    host.on('storage_load_tokens', () => null);
    host.on('port_forward_list_running', () => null);
    await expect(aiApi.chat(model, [])).resolves.toBe('hi');
    await expect(aiApi.testConnection(model)).resolves.toBe('');
    await expect(storageApi.loadTokens()).resolves.toBeNull();
    await expect(portForwardApi.listRunning()).resolves.toEqual([]);
  });

  it.each([
    ['storageApi.loadPortForwards', 'storage_load_port_forwards', () => storageApi.loadPortForwards()],
    ['aiApi.chat', 'ai_chat', () => aiApi.chat(model, [])],
    ['sshApi.connect', 'ssh_connect', () => sshApi.connect(connection, 80, 24)],
  ])('%s passes a failure on as the back end text, not as a default', async (_name, cmd, call) => {
    host.on(cmd, () => {
      throw 'Host is unreachable: connection timed out';
    });
    await expect(call()).rejects.toBe('Host is unreachable: connection timed out');
  });

  it('event subscriptions hand over the bare payload until they end', async () => {
    const ids: string[] = [];
    const stop = await sshApi.onSessionDisconnected((id) => ids.push(id));
    host.emit('ssh-disconnected', 'abc');
    stop();
    host.emit('ssh-disconnected', 'def');
    expect(ids).toEqual(['abc']);
  });
});

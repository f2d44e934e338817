import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = await vi.hoisted(async () => (await import('../../test/fakeHost')).installFakeHost());

import { storageApi } from '../../shell/api';
import type { AIModel, Connection, SSHKey } from '../../shell/records';
import { DataStore } from '../dataStore';
import { collectAiContexts, collectCommandHistory } from './collect';

const T1 = '2024-01-01T00:00:00.000Z';
const T2 = '2024-06-01T00:00:00.000Z';
const conn = (id: string, host_: string, updated_at = T1): Connection =>
  ({ id, name: id, host: host_, port: 22, username: 'root', created_at: T1, updated_at }) as Connection;

let onDisk: { connections: Connection[]; keychain: SSHKey[]; rules: unknown[]; models: AIModel[] };

beforeEach(() => {
  host.reset();
  onDisk = { connections: [conn('c1', 'one.example')], keychain: [], rules: [], models: [] };
  host.on('storage_load_connections', () => onDisk.connections);
  host.on('storage_load_keychain', () => onDisk.keychain);
  host.on('storage_load_port_forwards', () => onDisk.rules);
  host.on('storage_save_connections', (a) => void (onDisk.connections = a.connections as Connection[]));
  host.on('storage_save_keychain', (a) => void (onDisk.keychain = a.keychain as SSHKey[]));
  host.on('storage_save_port_forwards', (a) => void (onDisk.rules = a.rules as unknown[]));
  host.on('ai_load_models', () => onDisk.models);
  host.on('ai_save_models', (a) => void (onDisk.models = a.models as AIModel[]));
});

async function loadedStore() {
  const store = new DataStore(storageApi);
  await store.start();
  return store;
}

describe('collectors', () => {
  it('shape every kind of panel data and skip what does not parse', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem('conn:history:id:c1', JSON.stringify([{ id: 'h1', cmd: 'ls', ts: Date.parse(T1) }, { command: 'pwd', timestamp: T2 }]));
    localStorage.setItem('conn:history:id:bad', JSON.stringify([{ cmd: 'x', ts: 'not a date' }]));
    localStorage.setItem('conn:history:id:junk', '{');
    localStorage.setItem('conn:notes:id:c1', '  my notes ');
    localStorage.setItem('conn:notes:id:blank', '   ');
    localStorage.setItem('conn:snippets:id:c1', JSON.stringify([{ label: 'up', script: 'uptime' }]));
    const long = 'é'.repeat(4001);
    const messages = Array.from({ length: 70 }, (_, i) => ({ id: 'm' + i, role: i % 2 ? 'assistant' : 'tool', content: i === 69 ? long : i, x: 1 }));
    localStorage.setItem('conn:ai:history:id:c1', JSON.stringify(messages));
    localStorage.setItem('conn:ai:history:id:empty', '[]');
    localStorage.setItem('conn:os:c1', 'ubuntu');
    localStorage.setItem('conn:os:c2', '');
    host.on('storage_backup_data_with_frontend_data', () => 'BACKUP');

    const store = await loadedStore();
    await expect(store.backupData()).resolves.toBe('BACKUP');
    const args = host.callsOf('storage_backup_data_with_frontend_data')[0]!;
    const history = args.commandHistory as { connection_id: string; history: { id: string; command: string; timestamp: string }[] }[];
    expect(history).toHaveLength(1);
    expect(history[0]!.connection_id).toBe('id:c1');
    expect(history[0]!.history[0]).toEqual({ id: 'h1', command: 'ls', timestamp: T1 });
    expect(history[0]!.history[1]).toMatchObject({ command: 'pwd', timestamp: T2 });
    expect(warn).toHaveBeenCalledWith('Failed to parse command history for connection id:bad:', expect.anything());
    expect(args.notes).toEqual([{ connection_id: 'id:c1', notes: '  my notes ' }]);
    expect(args.snippets).toEqual([
      { connection_id: 'id:c1', snippets: [{ id: expect.any(String), label: 'up', script: 'uptime', created_at: expect.any(String) }] },
    ]);
    const [context] = args.aiContexts as { connection_id: string; messages: Record<string, unknown>[] }[];
    expect(args.aiContexts).toHaveLength(1);
    expect(context!.messages).toHaveLength(60);
    expect(context!.messages[0]).toEqual({ id: 'm10', role: 'user', content: '10', hasOutput: false });
    expect(context!.messages[1]!.role).toBe('assistant');
    expect(context!.messages[59]!.content).toBe('é'.repeat(4000) + '\n…(truncated)');
    expect(args.osTypes).toEqual({ c1: 'ubuntu' });
    expect(args.settings).toEqual({ themeName: 'tarnviklight', fontSize: 14, fontFamily: expect.any(String), notifications: true, shareAlias: '' });
  });

  it('backupData rejects with the back end error', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('storage_backup_data_with_frontend_data', () => {
      throw 'Failed to encrypt backup';
    });
    const store = await loadedStore();
    await expect(store.backupData()).rejects.toBe('Failed to encrypt backup');
  });
});

describe('applyBackupData', () => {
  it('does nothing for a document that is a text', async () => {
    const store = await loadedStore();
    host.calls.length = 0;
    await store.applyBackupData('"just text"');
    await store.applyBackupData(null);
    expect(host.calls).toEqual([]);
  });

  it('a list saves the three lists unchanged, rewrites local keys and sends no AI command', async () => {
    localStorage.setItem('conn:history:id:c1', JSON.stringify([{ command: 'ls', timestamp: T1 }]));
    const store = await loadedStore();
    await store.applyBackupData([]);
    expect(host.callsOf('storage_save_connections')).toEqual([{ connections: [conn('c1', 'one.example')] }]);
    expect(host.callsOf('storage_save_keychain')).toEqual([{ keychain: [] }]);
    expect(host.callsOf('storage_save_port_forwards')).toEqual([{ rules: [] }]);
    expect(host.callsOf('ai_load_models')).toEqual([]);
    const written = JSON.parse(localStorage.getItem('conn:history:id:c1')!) as unknown[];
    expect(written).toEqual([{ id: expect.any(String), cmd: 'ls', ts: Date.parse(T1) }]);
  });

  it('merges every kind and keeps what is local', async () => {
    localStorage.setItem('conn:notes:id:c1', 'local notes');
    localStorage.setItem('conn:os:c1', 'debian');
    localStorage.setItem('fontSize', '14');
    const store = await loadedStore();
    const seen: string[] = [];
    window.addEventListener('localStorageUpdated', () => seen.push('updated'), { once: true });
    window.addEventListener('settingsRestored', () => seen.push('settings'), { once: true });
    onDisk.models = [{ id: 'm1', api_format: 'openai', request_url: 'u', model_id: 'a', created_at: T1, updated_at: T1 }];
    await store.applyBackupData(
      {
        connections: [conn('in', 'ONE.example', T2), conn('c9', 'nine.example')],
        ai_models: [{ id: 'm2', api_format: 'openai', request_url: 'u', model_id: 'b', created_at: T1, updated_at: T1 }],
        command_history: [{ connection_id: 'id:c9', history: [{ id: 'h', command: 'whoami', timestamp: T2 }] }],
        notes: [{ connection_id: 'id:c1', notes: 'short' }],
        os_types: { c1: 'alpine', c9: 'fedora' },
        settings: { themeName: 'dim', fontSize: '18', notifications: false },
      },
      { applySettings: true },
    );
    expect(store.getSnapshot().connections.map((c) => c.id)).toEqual(['in', 'c9']);
    expect(onDisk.models.map((m) => m.id)).toEqual(['m1', 'm2']);
    expect(collectCommandHistory()).toEqual([{ connection_id: 'id:c9', history: [{ id: 'h', command: 'whoami', timestamp: T2 }] }]);
    expect(localStorage.getItem('conn:notes:id:c1')).toBe('local notes');
    expect(localStorage.getItem('conn:os:c1')).toBe('debian');
    expect(localStorage.getItem('conn:os:c9')).toBe('fedora');
    // The font size given as text is left alone; the other settings are applied.
    const settings = host.memory.get('settings.json')!;
    expect(settings.get('themeName')).toBe('dim');
    expect(settings.get('notificationsEnabled')).toBe(false);
    expect(settings.has('fontSize')).toBe(false);
    expect(seen).toEqual(['settings', 'updated']);
  });

  it('keeps the stored AI models when they cannot be loaded', async () => {
    const store = await loadedStore();
    host.on('ai_load_models', () => {
      throw 'Failed to decrypt ai-models.enc';
    });
    const doc = { ai_models: [{ id: 'm2' }], notes: [{ connection_id: 'id:c1', notes: 'later kind' }] };
    await expect(store.applyBackupData(doc)).rejects.toBe('Failed to decrypt ai-models.enc');
    expect(host.callsOf('ai_save_models')).toEqual([]);
    expect(localStorage.getItem('conn:notes:id:c1')).toBeNull();
  });

  it('after a failed load a restore fails with its cause and writes nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('storage_load_keychain', () => {
      throw 'Failed to decrypt keychain.enc';
    });
    host.on('storage_decrypt_backup', () => ({ connections: [conn('c7', 'seven')], notes: [{ connection_id: 'x', notes: 'n' }] }));
    const store = await loadedStore();
    host.calls.length = 0;
    await expect(store.restoreData('TEXT')).rejects.toBe('Failed to decrypt keychain.enc');
    expect(host.calls.map((c) => c.cmd)).toEqual(['storage_decrypt_backup']);
    expect(localStorage.getItem('conn:notes:x')).toBeNull();
  });
});

describe('restoreData', () => {
  it('decrypts, merges and loads the lists again', async () => {
    host.on('storage_decrypt_backup', (a) => (a.backupData === 'TEXT' ? { connections: [conn('c2', 'two.example')] } : null));
    const store = await loadedStore();
    await store.restoreData('TEXT');
    expect(store.getSnapshot().connections.map((c) => c.id)).toEqual(['c1', 'c2']);
    expect(host.callsOf('storage_load_connections')).toHaveLength(2);
  });

  it('rejects with the decryption error', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('storage_decrypt_backup', () => {
      throw 'Failed to decrypt backup data: aead::Error';
    });
    const store = await loadedStore();
    await expect(store.restoreData('x')).rejects.toBe('Failed to decrypt backup data: aead::Error');
  });
});

describe('importSharedConnections', () => {
  it('counts only what the lists grew by', async () => {
    const store = await loadedStore();
    const key = { id: 'k', name: 'k', content: 'abc', created_at: T1 } as SSHKey;
    await expect(store.importSharedConnections([conn('other', 'ONE.example')], [key])).resolves.toEqual({
      addedConnections: 0,
      addedKeys: 1,
    });
    await expect(store.importSharedConnections([conn('new', 'new.example')], null)).resolves.toEqual({
      addedConnections: 1,
      addedKeys: 0,
    });
    expect(onDisk.connections.map((c) => c.id)).toEqual(['c1', 'new']);
  });
});

it('AI conversations are kept to their last 60 messages when written back', async () => {
  const store = await loadedStore();
  const messages = Array.from({ length: 50 }, (_, i) => ({ id: 'l' + i, role: 'user', content: 'x', hasOutput: false }));
  localStorage.setItem('conn:ai:history:id:c1', JSON.stringify(messages));
  const incoming = Array.from({ length: 30 }, (_, i) => ({ id: 'n' + i, role: 'assistant', content: 'y', hasOutput: true }));
  await store.applyBackupData({ ai_contexts: [{ connection_id: 'id:c1', messages: incoming }] });
  const [context] = collectAiContexts();
  expect(context!.messages.map((m) => m.id)).toEqual([...messages.slice(20).map((m) => m.id), ...incoming.map((m) => m.id)]);
});
